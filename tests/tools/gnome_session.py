"""A real GNOME Shell Wayland session for the process tests.

GnomeSession runs Debian's GNOME Shell as a headless Wayland compositor
with a virtual monitor, without a GPU or a login manager:

- a private system bus that carries python3-dbusmock's logind template
  (GNOME Shell asks logind for its session);
- a private session bus with the machine's service files, so that dconf,
  the portals and the permission store start on demand as they do at a
  real login, all of them on the session's own HOME and dconf database;
- gnome-shell --headless --wayland --virtual-monitor, which starts
  Xwayland when an X client connects (`x_display()` waits for it);
- the session's Wayland display in the bus's activation environment, so
  that xdg-desktop-portal-gnome (the Screenshot portal's dialog) can start.

A dialog whose place is not known is answered with `press(application,
button)` through the accessibility bus.

A headless shell has no input device, so nothing has the keyboard until
something clicks: `click(x, y)` moves and presses a virtual pointer through
mutter's own remote desktop API (org.gnome.Mutter.RemoteDesktop), as a user
would, and `key`, `chord` and `type` press its virtual keyboard. Mutter
makes each virtual device on its first event, and a Wayland client sees a
keyboard only from then on (GTK takes a window's "active" from the keyboard
focus), so the session presses Shift once as it opens the remote desktop.
The hot corner is off: its pressure barrier holds a pointer that leaves
the top-left corner along the top edge. `start_media_keys()` runs GNOME's
shortcut daemon, which runs the commands of custom keyboard shortcuts. New windows are centred (org.gnome.mutter center-new-windows), so a
test knows where the window it opened is.

One session takes a few seconds to start: a test module starts one in
setUpModule (`shared()`) and stops it in tearDownModule.
"""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

from buses import bus_config, start_bus, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
# dbusmock is a Debian package for Debian's own Python.
SYSTEM_PYTHON = "/usr/bin/python3"
WIDTH, HEIGHT = 1280, 800
SHIFT = 0xFFE1
MEDIA_KEYS = "/usr/libexec/gsd-media-keys"

def missing():
    """What this machine lacks for a session, as a sentence; None when nothing."""
    needed = {"gnome-shell": "gnome-shell", "dbus-daemon": "dbus", "Xwayland": "xwayland",
              "gsettings": "libglib2.0-bin", MEDIA_KEYS: "gnome-settings-daemon"}
    absent = [package for program, package in needed.items() if not shutil.which(program)]
    if subprocess.run([SYSTEM_PYTHON, "-c", "import dbusmock"], capture_output=True).returncode != 0:
        absent.append("python3-dbusmock")
    if absent:
        return "GNOME Shell session packages missing: " + ", ".join(absent)
    return None


class GnomeSession:
    def __init__(self, name=None, lang=None, files=None):
        """`files` ({path under HOME: text}) are written before anything starts."""
        self.tmp = tempfile.mkdtemp(prefix="pagelark-gnome-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        for relative, text in (files or {}).items():
            path = os.path.join(self.home, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.processes = []
        self.display = name or "pagelark-gnome-%d" % os.getpid()
        self.log_path = os.path.join(self.tmp, "gnome-shell.log")
        self._pointer = None
        self._x_display = None
        self._media_keys = None
        try:
            self._start(lang)
        except BaseException:
            self.close()
            raise

    def _start(self, lang):
        self._x11_folder()
        base = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "GDK_BACKEND", "SESSION_MANAGER",
                    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "GTK_USE_PORTAL", "NO_AT_BRIDGE"):
            base.pop(key, None)
        base.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                    XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                    XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                    XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                    XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                    XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome",
                    GSETTINGS_BACKEND="dconf")
        if lang:
            base.update(LANG=lang, LANGUAGE="", LC_ALL="")
            base.update(self._locale_path(lang))
        self.system_bus = "unix:path=" + os.path.join(self.runtime, "system_bus_socket")
        self._bus("system", "system_bus_socket", "system.conf")
        base["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        logind = subprocess.Popen([SYSTEM_PYTHON, "-m", "dbusmock", "--system", "--template", "logind"],
                                  env=base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(logind)
        self.session_bus = "unix:path=" + os.path.join(self.runtime, "bus")
        self._bus("session", "bus", "session.conf", env=base)
        base["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        self.env = base
        wait_for(lambda: self._has_name("org.freedesktop.login1", system=True), 20, "the mock logind")
        # Every window opens in the middle of the monitor, where a test can
        # click it without knowing more.
        self.gsettings("set", "org.gnome.mutter", "center-new-windows", "true")
        self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        # The hot corner's pressure barrier holds a pointer that moves away
        # from the top-left corner on the top edge, where click() starts.
        self.gsettings("set", "org.gnome.desktop.interface", "enable-hot-corners", "false")
        log = open(self.log_path, "wb")
        shell = subprocess.Popen(["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                  "%dx%d" % (WIDTH, HEIGHT), "--wayland-display=" + self.display,
                                  "--sm-disable"], env=base, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        log.close()
        self.processes.append(shell)
        self.shell = shell
        wait_for(lambda: shell.poll() is not None or self._has_name("org.gnome.Shell"), 60,
                 "GNOME Shell on the session bus")
        if shell.poll() is not None:
            raise AssertionError("gnome-shell ended at start:\n" + self.log())
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, self.display)), 20, "the Wayland socket")
        wait_for(lambda: self._has_name("org.gnome.Mutter.RemoteDesktop"), 20, "mutter's remote desktop")
        self.wayland_env = dict(base, WAYLAND_DISPLAY=self.display)
        self._portal_environment()

    def _portal_environment(self):
        """The portals the session bus starts on demand are programs of the
        session with windows of their own (the screenshot dialog): they
        need its Wayland display, which a login's session manager would
        hand to the bus. A portal started before that (by the shell) has
        no backend and goes, to start again with it on the next call."""
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.UpdateActivationEnvironment", "{'WAYLAND_DISPLAY': '%s'}" % self.display)
        if not self._has_name("org.freedesktop.portal.Desktop"):
            return
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.portal.Desktop")
        os.kill(int(reply.strip("(),u ").split()[-1]), signal.SIGTERM)
        wait_for(lambda: not self._has_name("org.freedesktop.portal.Desktop"), 10, "the portal to end")

    @staticmethod
    def _x11_folder():
        """Mutter starts Xwayland only when /tmp/.X11-unix has the mode every
        X server gives it (1777); one made by hand with another mode is put
        right when it is ours to change."""
        folder = "/tmp/.X11-unix"
        try:
            if os.stat(folder).st_mode & 0o7777 != 0o1777 and os.stat(folder).st_uid == os.getuid():
                os.chmod(folder, 0o1777)
        except OSError:
            pass

    def _locale_path(self, lang):
        """A locale of its own for `lang` when the machine has not generated
        it (glibc reads LOCPATH), so a translated session needs no root."""
        check = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
        normal = lang.lower().replace("utf-8", "utf8")
        if normal in check:
            return {}
        folder = os.path.join(self.tmp, "locale")
        os.makedirs(folder)
        name, _, charset = lang.partition(".")
        subprocess.run(["localedef", "-i", name, "-f", charset or "UTF-8", os.path.join(folder, lang)],
                       capture_output=True, timeout=60)
        return {"LOCPATH": folder}

    def _bus(self, kind, socket_name, config_name, env=None):
        listen = "unix:path=" + os.path.join(self.runtime, socket_name)
        bus, address = start_bus(os.path.join(self.tmp, config_name),
                                 bus_config(kind, listen, activation=kind == "session"), env=env)
        self.processes.append(bus)
        if not address:
            raise AssertionError("dbus-daemon did not start for " + socket_name)

    def _has_name(self, name, system=False):
        address = self.system_bus if system else self.session_bus
        out = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.NameHasOwner", name],
                             capture_output=True, text=True, timeout=10).stdout
        return "true" in out

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def gsettings(self, *args, schemadir=None):
        env = dict(self.env)
        if schemadir:
            env["GSETTINGS_SCHEMA_DIR"] = schemadir
        result = subprocess.run(["gsettings", *args], capture_output=True, text=True, env=env, timeout=20)
        if result.returncode != 0:
            raise AssertionError("gsettings %s: %s" % (" ".join(args), result.stderr))
        return result.stdout.strip()

    def call(self, dest, path, method, *args, timeout=20):
        """One D-Bus call on the session bus through gdbus; its printed reply."""
        result = subprocess.run(["gdbus", "call", "--address", self.session_bus, "--dest", dest,
                                 "--object-path", path, "--method", method, *args],
                                capture_output=True, text=True, env=self.env, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError("%s: %s" % (method, result.stderr.strip()))
        return result.stdout.strip()

    def x_display(self):
        """The session's Xwayland display and its authority file, once an X
        client made the shell start it: (DISPLAY, XAUTHORITY)."""
        if self._x_display:
            return self._x_display
        def lock():
            numbers = self._x_locks()
            return ":%d" % min(numbers) if numbers else None
        display = wait_for(lock, 20, "the session's X display")
        auth = wait_for(lambda: glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*")), 20,
                        "the Xwayland authority file")[0]
        self._x_display = (display, auth)
        return self._x_display

    def _x_locks(self):
        """The X display numbers whose lock files name this session's shell
        (mutter takes two, and writes its own process id into them)."""
        numbers = []
        for path in glob.glob("/tmp/.X*-lock"):
            try:
                with open(path) as f:
                    if int(f.read().strip()) == self.shell.pid:
                        numbers.append(int(os.path.basename(path)[2:-5]))
            except (OSError, ValueError):
                continue
        return numbers

    def app_env(self, **extra):
        """The environment of a program in this session: Wayland, and
        Xwayland's DISPLAY once `x_display()` found it."""
        env = dict(self.wayland_env)
        env.update(extra)
        return env

    # The pointer and keyboard: one remote desktop session of mutter, kept
    # open by gnome_pointer.py (Debian's Python has PyGObject).
    def _input(self, command):
        if not self._pointer:
            self._pointer = subprocess.Popen(
                [SYSTEM_PYTHON, os.path.join(HERE, "gnome_pointer.py"), self.session_bus, str(WIDTH), str(HEIGHT)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
            self.processes.append(self._pointer)
            self._answer("the remote desktop session")
            # Mutter makes the virtual keyboard on its first key, and only
            # then does the seat offer clients a keyboard: until a key was
            # pressed, no GTK window on Wayland is ever active (GTK takes
            # that from the keyboard focus), however it was clicked.
            self._pointer.stdin.write("key %d\n" % SHIFT)
            self._pointer.stdin.flush()
            self._answer("the virtual keyboard")
        self._pointer.stdin.write(command + "\n")
        self._pointer.stdin.flush()
        self._answer(command)

    def _answer(self, what):
        line = self._pointer.stdout.readline().strip()
        if line != "ok":
            raise AssertionError("%s: %s" % (what, line or "the pointer helper ended"))

    def click(self, x, y):
        """A left click at (x, y) of the monitor, as a user's."""
        self._input("click %d %d" % (x, y))

    def press(self, application, button, timeout=20):
        """Presses the button called `button` in a window of `application`
        through the accessibility bus, as a screen reader would: for a
        dialog whose place on the screen the test does not know."""
        subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_press.py"), application, button, str(timeout)],
                       env=self.env, check=True, timeout=timeout + 10, capture_output=True)

    def click_centre(self):
        self.click(WIDTH // 2, HEIGHT // 2)

    def type(self, text):
        """Types `text` (letters, digits and spaces) key by key."""
        for character in text:
            self.key(ord(character))

    def chord(self, *keysyms):
        """Holds the keys down in order, then lets them go in reverse: a
        shortcut such as Shift+Super+N."""
        for keysym in keysyms:
            self.key(keysym, "keydown")
        for keysym in reversed(keysyms):
            self.key(keysym, "keyup")

    def start_media_keys(self):
        """GNOME's keyboard shortcut daemon (gsd-media-keys), which runs the
        commands of the custom shortcuts; once, for the rest of the session."""
        if not self._media_keys:
            self._media_keys = subprocess.Popen([MEDIA_KEYS], env=self.app_env(), stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
            self.processes.append(self._media_keys)
            wait_for(lambda: self._has_name("org.gnome.SettingsDaemon.MediaKeys"), 60, "gsd-media-keys")

    def key(self, keysym, how="key"):
        """Presses and releases (or only presses, "keydown", or releases,
        "keyup") a key given by its X keysym."""
        self._input("%s %d" % (how, keysym))

    def close(self):
        if self._pointer:
            self._pointer.stdin.close()
        for proc in reversed(self.processes):
            if proc.poll() is None:
                if proc is getattr(self, "shell", None):
                    # Xwayland and the helpers the shell started go with it.
                    try:
                        os.killpg(proc.pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
                else:
                    proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        # A shell ended by a signal leaves its X lock files and sockets.
        if getattr(self, "shell", None):
            for number in self._x_locks():
                for path in ("/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number):
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
        # Services the session bus started (dconf, portals) end with the bus.
        shutil.rmtree(self.tmp, ignore_errors=True)
