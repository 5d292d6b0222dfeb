"""Runs the real desktop app, pagelark, for the process tests.

Each app runs with a temporary HOME and XDG folders, on the X display the
tests were given (tools/setup.sh starts Xvfb when there is none) and on a
private D-Bus session bus without service activation, so that nothing of
the machine's desktop is touched. The page reports through the probe script
(desktop_probe.js), injected with the development hook PAGELARK_TEST_SCRIPT.
"""

import json
import os
import queue
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from buses import bus_config, start_bus

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("PAGELARK_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PAGELARK = os.path.join(BUILD_DIR, "pagelark")



# Puts the caret at the end of a chapter's text: a JavaScript function for
# the probes that the tests inject.
CARET_TO_END = r"""
const caretToEnd = (editor) => {
  editor.focus();
  const range = document.createRange();
  range.selectNodeContents(editor);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
};
"""


def start_session_bus(folder):
    """A private D-Bus session bus listening in folder/bus, without service
    activation; returns the daemon and its address ("" when it did not start)."""
    os.makedirs(os.path.join(folder, "bus"), exist_ok=True)
    return start_bus(os.path.join(folder, "bus.conf"),
                     bus_config("session", "unix:dir=" + os.path.join(folder, "bus")))


def write_probe(path, settings, body=None):
    """Writes a probe script to `path`: PROBE holds `settings`, then `body`
    (desktop_probe.js when none is given). Returns the path."""
    if body is None:
        with open(os.path.join(HERE, "desktop_probe.js")) as f:
            body = f.read()
    with open(path, "w") as f:
        f.write("const PROBE = %s;\n%s" % (json.dumps(settings), body))
    return path


def saved_chapters(store):
    """The chapters of the document saved in `store`; none while it is
    missing or half written."""
    try:
        with open(os.path.join(store, "current", "doc.json")) as f:
            return json.load(f)["chapters"]
    except (OSError, ValueError, KeyError):
        return []


def png_bytes(width, height, rgb=(200, 40, 40)):
    """A real PNG image of one colour."""
    row = b"\x00" + bytes(rgb) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def xdotool(*args, timeout=30):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)


def visible_windows(name="^Pagelark$", pid=None):
    """The visible windows called `name`, of process `pid` when given."""
    # xdotool joins its conditions with "or" unless told otherwise.
    owner = ["--all", "--pid", str(pid)] if pid else []
    return xdotool("search", "--onlyvisible", *owner, "--name", name).stdout.split()


def window_geometry(window):
    """(x, y, width, height) of an X window."""
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).stdout.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class Desktop:
    """One running pagelark with the probe's reports."""

    def __init__(self, env, probe=None, program=PAGELARK, args=()):
        environment = dict(env)
        if probe is not None:
            environment["PAGELARK_TEST_SCRIPT"] = probe
        self.proc = subprocess.Popen([program, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=environment)
        self.reports = queue.Queue()
        self.output = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace")
            self.output.append(line)
            marker = line.find("PAGELARK-TEST ")
            if marker >= 0:
                self.reports.put(json.loads(line[marker + len("PAGELARK-TEST "):]))
        self.reports.put(None)

    def report(self, step, timeout=60):
        """The next report of `step`; earlier reports of other steps are skipped."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                item = self.reports.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                item = None if time.monotonic() >= deadline else False
            if item is None:
                raise AssertionError("no %r report; output:\n%s" % (step, "".join(self.output[-30:])))
            if item and item.get("step") == step:
                return item
            if item and item.get("step") == "probeError":
                raise AssertionError("probe failed: %r" % item)

    def wait(self, timeout=60):
        return self.proc.wait(timeout)

    def stop(self):
        """Ends the app with SIGTERM (SIGKILL after 10 s) and closes its output."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def missing_prerequisite():
    """What the desktop tests need and this machine lacks, or None."""
    if not os.path.exists(PAGELARK):
        return "pagelark is not built (GTK or WebKitGTK missing)"
    if not os.environ.get("DISPLAY"):
        return "no X display"
    return None


class DesktopTestCase(unittest.TestCase):
    """A fresh HOME, XDG folders and session bus per test."""

    def setUp(self):
        # On CI (CI=true) the machine has everything the tests need: there a
        # missing prerequisite, such as a build that lost GTK, fails instead
        # of skipping.
        missing = missing_prerequisite()
        if missing and os.environ.get("CI") == "true":
            self.fail(missing + " on CI")
        if missing:
            self.skipTest(missing)
        self.tmp = tempfile.mkdtemp(prefix="pagelark-desktop-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.store = os.path.join(self.data, "Pagelark Native")
        for folder in (self.data, os.path.join(self.home, ".config"), os.path.join(self.home, ".cache"),
                       os.path.join(self.tmp, "run"), os.path.join(self.tmp, "bus")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.tmp, "run"), 0o700)
        self.bus, address = start_session_bus(self.tmp)
        self.assertTrue(address, "the session bus did not start")
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.tmp, "run"), DBUS_SESSION_BUS_ADDRESS=address,
                        GDK_BACKEND="x11", GTK_USE_PORTAL="0", NO_AT_BRIDGE="1")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()
            app.proc.stdout.close()
        self.bus.terminate()
        self.bus.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, probe=None, program=PAGELARK):
        app = Desktop(self.env, probe, program)
        self.apps.append(app)
        return app

    def write_probe(self, **settings):
        """The probe script with its settings; returns its path."""
        return write_probe(os.path.join(self.tmp, "probe.js"), settings)

    def wait_until(self, condition, message, timeout=30):
        """Polls `condition` until it gives something true, and returns that;
        fails the test with `message` after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            time.sleep(0.1)
        self.fail(message)

    def chapters(self):
        """The chapters of the saved document; none while it is missing or half written."""
        return saved_chapters(self.store)

    def put_document(self, chapters, images=None, created=1797379200000.5):
        """Stores a current document with `chapters` and the images {name: bytes}; returns its path."""
        images_dir = os.path.join(self.store, "current", "images")
        os.makedirs(images_dir, exist_ok=True)
        for name, data in (images or {}).items():
            with open(os.path.join(images_dir, name), "wb") as f:
                f.write(data)
        path = os.path.join(self.store, "current", "doc.json")
        with open(path, "w") as f:
            json.dump({"created": created, "chapters": chapters}, f)
        return path

    def shown_window(self, app, message="the window is not shown"):
        """The first visible window of `app`, once there is one."""
        return self.wait_until(lambda: visible_windows(pid=app.proc.pid), message)[0]

    def focused_window(self, app, message="the window is not shown"):
        """The window of `app` once it shows, with the keyboard focus."""
        window = self.shown_window(app, message)
        def focused():
            xdotool("windowfocus", "--sync", window)
            return xdotool("getwindowfocus").stdout.strip() == window
        self.wait_until(focused, "the window did not take the focus")
        return window

    def choose_in_file_dialog(self, app, title, path):
        """Answers the GTK file dialog of `app` titled `title` (a pattern) as a
        user would: the path typed into its location field, then Return."""
        dialog = self.wait_until(lambda: visible_windows(title, app.proc.pid), "no dialog %r appeared" % title)[0]
        # Every key must reach the dialog, none the page behind it.
        def dialog_focused():
            xdotool("windowfocus", "--sync", dialog)
            return xdotool("getwindowfocus").stdout.strip() == dialog
        self.wait_until(dialog_focused, "the dialog %r did not take the focus" % title)
        xdotool("key", "ctrl+l")
        xdotool("type", "--delay", "20", path)
        time.sleep(0.5)
        xdotool("key", "Return")
        self.wait_until(lambda: not visible_windows(title, app.proc.pid), "the dialog %r did not close" % title)

    def quit(self, app):
        """Ends `app` with Ctrl+Q in its window and expects a clean exit."""
        # Right after a dialog closes, the window may take a moment to count
        # as visible again, and on a busy display it can flicker while it
        # does; Ctrl+Q is pressed again until the app has ended.
        deadline = time.monotonic() + 20
        while app.proc.poll() is None and time.monotonic() < deadline:
            windows = visible_windows(pid=app.proc.pid)
            if windows:
                xdotool("windowfocus", "--sync", windows[0])
                xdotool("key", "ctrl+q")
                try:
                    app.proc.wait(timeout=4)
                except subprocess.TimeoutExpired:
                    pass
            else:
                time.sleep(0.1)
        self.assertEqual(app.wait(), 0)
