"""Real browsers with Pagelark's extension, for the browser link's process
tests and benchmark.

A BrowserSession is a private X display (its own Xvfb, so that window focus
belongs to the test alone), a private D-Bus session bus, a runtime folder
for the host sockets and a web server on 127.0.0.1 with a few pages. Within
it, Chromium runs with the unpacked extension (--load-extension) and the
host manifest in its user-data folder; Firefox ESR runs with the extension
in its profile and the host manifest in HOME/.mozilla.
"""

import http.server
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

from buses import wait_for
from desktop import start_session_bus

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.path.abspath(os.environ.get("PAGELARK_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
HOST = os.path.join(BUILD_DIR, "src", "browser_host", "pagelark-browser-host")
PROBE = os.path.join(BUILD_DIR, "tests", "browser_host", "browser_link_probe")
CHROMIUM_EXTENSION = os.path.join(BUILD_DIR, "extension", "chromium")
FIREFOX_XPI = os.path.join(BUILD_DIR, "extension", "pagelark-firefox.xpi")
# The browser binary itself: Debian's chromium launcher script would add
# its own --load-extension flag.
CHROMIUM = "/usr/lib/chromium/chromium" if os.path.exists("/usr/lib/chromium/chromium") else None
FIREFOX = shutil.which("firefox-esr")
HOST_NAME = "org.pagelark.browser_host"
CHROMIUM_ORIGIN = "chrome-extension://ppfdcihinnmpjpmjmkjhejnbhinpgpgc/"
FIREFOX_ID = "browser-link@pagelark.org"

PAGES = {
    "/one.html": "Eerste pagina \u2014 caf\u00e9",
    "/two.html": "Tweede pagina",
    "/private.html": "Geheime pagina",
    "/fox.html": "Vossenpagina",
}


def open_browser(test, browser, path):
    """For `test`: a BrowserSession, closed when the test ends, in which
    `browser` ("chromium" or "firefox") shows the page at `path` in front,
    loaded and known to the extension. Skips the test when that browser is
    not installed. Returns the session, the browser's process and its window."""
    if browser == "chromium" and not CHROMIUM:
        test.skipTest("chromium is not installed")
    if browser == "firefox" and not FIREFOX:
        test.skipTest("firefox-esr is not installed (tools/debian-packages.txt lists it)")
    session = BrowserSession()
    test.addCleanup(session.close)
    start = session.start_chromium if browser == "chromium" else session.start_firefox
    process = start(session.url(path))
    window = session.window_named(PAGES[path])
    session.focus(window)
    session.page_in_front(process.pid, path, timeout=60)
    return session, process, window


class _Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        title = PAGES.get(self.path)
        if title is None:
            self.send_error(404)
            return
        body = ("<!doctype html><meta charset=utf-8><title>%s</title><h1>%s</h1>" % (title, title)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class BrowserSession:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-browser-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "run")
        self.sockets = os.path.join(self.runtime, "pagelark")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.processes = []
        self.log = None
        self.display = self._start_xvfb()
        bus, address = start_session_bus(self.tmp)
        self.processes.append(bus)
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=self.runtime,
                        DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=self.display, NO_AT_BRIDGE="1")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Pages)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _start_xvfb(self):
        # A display number far above the ones people and scripts pick by
        # hand (and above those Xvfb -displayfd hands out first), so that
        # nobody else starts a server on it or clears its lock meanwhile.
        for _ in range(10):
            number = random.randrange(300, 900)
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            display = ":%d" % number
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while xvfb.poll() is None and time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0 and xvfb.poll() is None:
                    self.processes.append(xvfb)
                    return display
                time.sleep(0.1)
            xvfb.kill()
            xvfb.wait()
        raise AssertionError("no Xvfb display could be started")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        for proc in reversed(self.processes):
            if proc.poll() is None:
                try:
                    os.kill(proc.pid, signal.SIGCONT)
                except ProcessLookupError:
                    pass
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.log:
            self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30,
                              env=self.env).stdout.split()

    def window_named(self, name, timeout=60):
        try:
            return wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", name), timeout,
                            "a window named %r" % name)[0]
        except AssertionError:
            names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True,
                                    env=self.env).stdout.strip()
                     for w in self.xdotool("search", "--onlyvisible", "--name", ".")]
            log = ""
            if self.log:
                with open(self.log.name, errors="replace") as f:
                    log = f.read()[-3000:]
            states = [(p.args[0], p.poll()) for p in self.processes]
            raise AssertionError("no window named %r; visible windows: %r; processes: %r; browser log:\n%s"
                                 % (name, names, states, log))

    def focus(self, window):
        # There is no window manager: raise and focus the window directly.
        self.xdotool("windowraise", window)
        self.xdotool("windowfocus", "--sync", window)

    def host_sockets(self, browser_pid=None):
        """{host pid: path} of the host sockets, of one browser when given."""
        found = {}
        if os.path.isdir(self.sockets):
            for name in os.listdir(self.sockets):
                parts = name[len("browser-"):-len(".sock")].split("-")
                if name.startswith("browser-") and name.endswith(".sock") and len(parts) == 2:
                    if browser_pid is None or int(parts[0]) == browser_pid:
                        found[int(parts[1])] = os.path.join(self.sockets, name)
        return found

    def ask_host(self, path, at=None, wait_ms=500):
        """The host's own answer, as raw text, to a question over its socket."""
        body = json.dumps({"type": "ask", "at": at, "waitMs": wait_ms}).encode()
        with socket.socket(socket.AF_UNIX) as connection:
            connection.settimeout(10)
            connection.connect(path)
            connection.sendall(struct.pack("=I", len(body)) + body)
            data = b""
            while len(data) < 4 or len(data) < 4 + struct.unpack("=I", data[:4])[0]:
                chunk = connection.recv(65536)
                if not chunk:
                    raise AssertionError("the host closed the connection")
                data += chunk
        return data[4:].decode()

    def probe(self, **options):
        """One lookup through the client library: its result as a dict."""
        args = [PROBE, "--folder", self.sockets]
        for key, value in options.items():
            args += ["--" + key, str(value)]
        out = subprocess.run(args, capture_output=True, text=True, timeout=30, check=True).stdout
        return json.loads(out)

    def page_in_front(self, browser_pid, path, timeout=30, **options):
        """Waits until the lookup names the page at `path`, loaded (with its
        own title, not the address shown while loading); returns the result."""
        expected = {"url": self.url(path), "title": PAGES[path]}
        return wait_for(lambda: (lambda r: r if r["page"] == expected else None)(
            self.probe(pid=browser_pid, **options)), timeout, "the page " + path)

    def host_manifest(self, allow_key, allowed):
        return json.dumps({"name": HOST_NAME, "description": "Pagelark test", "path": HOST, "type": "stdio",
                           allow_key: [allowed]})

    def start_chromium(self, url):
        self.chromium_data = os.path.join(self.tmp, "chromium")
        hosts = os.path.join(self.chromium_data, "NativeMessagingHosts")
        os.makedirs(hosts)
        with open(os.path.join(hosts, HOST_NAME + ".json"), "w") as f:
            f.write(self.host_manifest("allowed_origins", CHROMIUM_ORIGIN))
        return self._launch(self._chromium_args(url), "chromium.log")

    def _launch(self, args, log_name):
        """Starts a browser. On this busy shared machine a browser now and
        then fails to reach the display and exits at once; it gets two more
        tries, each with its own log."""
        for attempt in range(3):
            if self.log:
                self.log.close()
            self.log = open(os.path.join(self.tmp, "%d-%s" % (attempt, log_name)), "wb")
            proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=self.env)
            try:
                proc.wait(3)
            except subprocess.TimeoutExpired:
                self.processes.append(proc)
                return proc
        self.processes.append(proc)
        return proc

    def _chromium_args(self, *extra):
        return [CHROMIUM, "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--password-store=basic", "--user-data-dir=" + self.chromium_data,
                "--load-extension=" + CHROMIUM_EXTENSION, *extra]

    def chromium_open(self, *args):
        """Hands `args` (URLs, --incognito) to the running Chromium."""
        subprocess.run(self._chromium_args(*args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=self.env, timeout=30)

    def start_firefox(self, url):
        profile = os.path.join(self.tmp, "firefox")
        os.makedirs(os.path.join(profile, "extensions"))
        shutil.copy(FIREFOX_XPI, os.path.join(profile, "extensions", FIREFOX_ID + ".xpi"))
        prefs = {
            "xpinstall.signatures.required": False,
            "extensions.autoDisableScopes": 0,
            "extensions.enabledScopes": 15,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.aboutwelcome.enabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            "browser.tabs.warnOnClose": False,
            "network.captive-portal-service.enabled": False,
            "extensions.getAddons.cache.enabled": False,
        }
        with open(os.path.join(profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        hosts = os.path.join(self.home, ".mozilla", "native-messaging-hosts")
        os.makedirs(hosts)
        with open(os.path.join(hosts, HOST_NAME + ".json"), "w") as f:
            f.write(self.host_manifest("allowed_extensions", FIREFOX_ID))
        return self._launch([FIREFOX, "--no-remote", "--profile", profile, url], "firefox.log")
