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

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("PAGELARK_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PAGELARK = os.path.join(BUILD_DIR, "pagelark")

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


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
    owner = ["--pid", str(pid)] if pid else []
    return xdotool("search", "--onlyvisible", *owner, "--name", name).stdout.split()


class Desktop:
    """One running pagelark with the probe's reports."""

    def __init__(self, env, probe=None):
        environment = dict(env)
        if probe is not None:
            environment["PAGELARK_TEST_SCRIPT"] = probe
        self.proc = subprocess.Popen([PAGELARK], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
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


@unittest.skipUnless(os.path.exists(PAGELARK), "pagelark is not built (GTK or WebKitGTK missing)")
@unittest.skipUnless(os.environ.get("DISPLAY"), "no X display")
class DesktopTestCase(unittest.TestCase):
    """A fresh HOME, XDG folders and session bus per test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-desktop-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.store = os.path.join(self.data, "Pagelark Native")
        for folder in (self.data, os.path.join(self.home, ".config"), os.path.join(self.home, ".cache"),
                       os.path.join(self.tmp, "run"), os.path.join(self.tmp, "bus")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.tmp, "run"), 0o700)
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=os.path.join(self.tmp, "bus")))
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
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
        self.bus.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, probe=None):
        app = Desktop(self.env, probe)
        self.apps.append(app)
        return app

    def write_probe(self, **settings):
        """The probe script with its settings; returns its path."""
        path = os.path.join(self.tmp, "probe.js")
        with open(os.path.join(HERE, "desktop_probe.js")) as f:
            body = f.read()
        with open(path, "w") as f:
            f.write("const PROBE = %s;\n%s" % (json.dumps(settings), body))
        return path
