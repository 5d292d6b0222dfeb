"""Drives pagelark-headless as a separate process, for the process tests."""

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("PAGELARK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
HEADLESS = os.path.join(BUILD_DIR, "pagelark-headless")


class Headless:
    """One running pagelark-headless with its output lines sorted by kind."""

    def __init__(self, root, *extra, env=None, home=None):
        self.home = home
        environment = dict(os.environ)
        if home:
            environment.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                               XDG_CONFIG_HOME=os.path.join(home, ".config"),
                               XDG_CACHE_HOME=os.path.join(home, ".cache"),
                               XDG_STATE_HOME=os.path.join(home, ".local", "state"))
        if env:
            environment.update(env)
        self.proc = subprocess.Popen([HEADLESS, "--root", root, *extra], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.lines = queue.Queue()
        self.raw = []
        self.backlog = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.raw.append(raw)
            self.lines.put(json.loads(raw))
        self.lines.put(None)

    def send(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())
        self.proc.stdin.flush()

    def request(self, method, *args):
        """Sends a bridge request and returns its id without waiting."""
        rid = self.next_id
        self.next_id += 1
        self.send({"id": rid, "body": {"method": method, "args": list(args)}})
        return rid

    def wait_for(self, predicate, timeout=20):
        """Returns the first output line (earlier ones included) that matches."""
        for i, line in enumerate(self.backlog):
            if predicate(line):
                return self.backlog.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no matching line; seen: %r" % self.backlog[-10:])
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("pagelark-headless ended; seen: %r" % self.backlog[-10:])
            if predicate(line):
                return line
            self.backlog.append(line)

    def answer(self, rid, timeout=20):
        return self.wait_for(lambda l: l.get("id") == rid, timeout)

    def call(self, method, *args, timeout=20):
        """Sends a request and returns its answer line."""
        return self.answer(self.request(method, *args), timeout)

    def ready(self):
        return self.wait_for(lambda l: "ready" in l or "alert" in l)

    def platform(self, action, timeout=20):
        return self.wait_for(lambda l: l.get("platform") == action, timeout)

    def event(self, name, timeout=20):
        return self.wait_for(lambda l: l.get("event") == name, timeout)

    def close(self, timeout=40):
        """Ends input and returns the exit status."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            return self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


class HeadlessTestCase(unittest.TestCase):
    """A fresh HOME and store root per test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-test-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.root = os.path.join(self.tmp, "root")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *extra, root=None, env=None):
        app = Headless(root or self.root, *extra, env=env, home=self.home)
        self.apps.append(app)
        return app
