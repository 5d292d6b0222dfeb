"""The browser link end to end: real Chromium (and Firefox ESR when it is
installed) with Pagelark's extension, the real pagelark-browser-host that
the browser starts, and the client library asking the host's socket."""

import json
import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from browsers import HOST, PROBE, open_browser, wait_for
from prerequisites import requires


def now_ms():
    return int(time.time() * 1000)


def gone(pid):
    """The process has ended (a zombie counts: it no longer runs)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def framed(message):
    body = json.dumps(message).encode()
    return struct.pack("=I", len(body)) + body


@requires(os.path.exists(HOST) and os.path.exists(PROBE), "the browser host is not built")
class HostProcessTest(unittest.TestCase):
    """The host program with this test in the browser's place: its parent,
    writing and reading the browser's end of its standard input and output."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-host-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.start_host()

    def start_host(self):
        """Starts a host as the browser would, with this test answering its
        queries as the extension does."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.host = subprocess.Popen([HOST, "chrome-extension://ppfdcihinnmpjpmjmkjhejnbhinpgpgc/"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(self.stop_host, self.host)
        self.socket = os.path.join(self.runtime, "pagelark", "browser-%d-%d.sock" % (os.getpid(), self.host.pid))
        wait_for(lambda: os.path.exists(self.socket), 10, "the host's socket")
        self.answering = True
        self.writing = threading.Lock()
        threading.Thread(target=self.play_extension, args=(self.host,), daemon=True).start()

    def stop_host(self, host):
        if host.poll() is None:
            host.kill()
        host.wait()
        for stream in (host.stdin, host.stdout, host.stderr):
            try:
                stream.close()
            except BrokenPipeError:
                pass

    def play_extension(self, host):
        """Answers the host's queries like the extension, while `answering`."""
        while True:
            header = host.stdout.read(4)
            if len(header) < 4:
                return
            query = json.loads(host.stdout.read(struct.unpack("=I", header)[0]))
            if self.answering:
                self.push(now_ms(), True, "https://fresh.example/", "Vers", id=query["id"])

    def push(self, at, focused, url, title, **extra):
        page = {"url": url, "title": title} if url else None
        with self.writing:
            self.host.stdin.write(framed(dict(type="state", at=at, focused=focused, page=page, **extra)))
            self.host.stdin.flush()

    def probe(self, **options):
        args = [PROBE, "--folder", os.path.dirname(self.socket), "--pid", str(os.getpid())]
        for key, value in options.items():
            args += ["--" + key, str(value)]
        return json.loads(subprocess.run(args, capture_output=True, text=True, check=True, timeout=30).stdout)

    def test_answers_fresh_from_memory_and_for_a_past_moment(self):
        self.assertEqual(stat.S_IMODE(os.lstat(self.socket).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.socket)).st_mode), 0o700)
        earlier = now_ms() - 5000
        self.push(earlier, True, "https://earlier.example/", "Eerder")
        result = self.probe(limit=4000, confirm=2000)
        self.assertEqual(result["page"], {"url": "https://fresh.example/", "title": "Vers"})
        self.assertFalse(result["stale"])
        self.assertEqual(self.probe(at=earlier + 1)["page"]["title"], "Eerder")

        # Without the browser's answer the host answers from memory once its
        # wait for confirmation is over, long before the client's limit: a
        # limit far above the wait keeps this true on a busy machine.
        self.answering = False
        result = self.probe(limit=10000, confirm=200)
        self.assertTrue(result["stale"])
        self.assertEqual(result["page"]["title"], "Vers")
        self.assertGreaterEqual(result["ms"], 190)
        self.assertLess(result["ms"], 10000)

    def test_serves_several_lookups_at_once(self):
        self.push(now_ms(), True, "https://a.example/", "A")
        # The longest wait for the browser's answer: on a busy machine eight
        # lookups at once may take longer than the app's usual quarter second.
        args = [PROBE, "--folder", os.path.dirname(self.socket), "--pid", str(os.getpid()),
                "--limit", "4000", "--confirm", "2000"]
        probes = [subprocess.Popen(args, stdout=subprocess.PIPE, text=True) for _ in range(8)]
        results = [json.loads(p.communicate(timeout=30)[0]) for p in probes]
        for result in results:
            self.assertEqual(result["page"], {"url": "https://fresh.example/", "title": "Vers"})
            self.assertFalse(result["stale"])

    def test_idle_clients_are_let_go_so_a_lookup_gets_through(self):
        # 64 connections that never say a word fill every place the host
        # has; it lets them go after its idle limit of 5 s.
        import socket as sockets
        idle = []
        for _ in range(64):
            s = sockets.socket(sockets.AF_UNIX, sockets.SOCK_STREAM)
            s.connect(self.socket)
            idle.append(s)
        self.addCleanup(lambda: [s.close() for s in idle])
        self.push(now_ms(), True, "https://a.example/", "A")
        time.sleep(0.5)
        self.assertIsNone(self.probe(limit=300, confirm=0)["page"], "the places are all taken")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            result = self.probe(limit=1000, confirm=0)
            if result["page"]:
                break
            time.sleep(0.5)
        self.assertEqual(result["page"], {"url": "https://a.example/", "title": "A"})
        for s in idle:
            s.settimeout(5)
            self.assertEqual(s.recv(1), b"", "an idle client is closed")

    def test_a_page_with_a_huge_address_or_bad_title_keeps_the_link_and_its_answers_small(self):
        self.push(now_ms(), True, "https://a.example/?" + "q" * (600 * 1024), "Groot")
        body = (b'{"type":"state","at":%d,"focused":true,"page":{"url":"https://b.example/","title":"x\xff"}}'
                % now_ms())
        with self.writing:
            self.host.stdin.write(struct.pack("=I", len(body)) + body)
            self.host.stdin.flush()
        self.answering = False
        result = self.probe(limit=10000, confirm=0)
        self.assertIsNone(self.host.poll(), "the host still runs")
        self.assertEqual(result["page"], {"url": "https://b.example/", "title": "x\ufffd"})

    def test_a_message_too_long_to_keep_is_read_past_and_the_link_goes_on(self):
        # Longer than a frame the host keeps (1 MiB), as a browser may send
        # it; the next state is the one the host answers with.
        self.push(now_ms(), True, "https://a.example/?" + "q" * (1100 * 1024), "Te groot")
        self.push(now_ms(), True, "https://b.example/", "Daarna")
        self.answering = False
        result = self.probe(limit=10000, confirm=0)
        self.assertIsNone(self.host.poll(), "the host still runs")
        self.assertEqual(result["page"], {"url": "https://b.example/", "title": "Daarna"})

    def test_each_way_the_browser_ends_the_host_removes_its_socket_and_ends_it_cleanly(self):
        def break_protocol(host):
            host.stdin.write(struct.pack("=I", 1 << 30))
            host.stdin.flush()

        endings = [
            ("the browser closes the port", lambda host: host.stdin.close()),
            ("the browser sends SIGTERM", lambda host: host.terminate()),
            ("the browser breaks the protocol", break_protocol),
        ]
        for number, (name, end) in enumerate(endings):
            with self.subTest(name):
                if number > 0:
                    self.start_host()
                end(self.host)
                self.assertEqual(self.host.wait(10), 0)
                self.assertFalse(os.path.exists(self.socket))


@requires(os.path.exists(HOST) and os.path.exists(PROBE), "the browser host is not built")
class ChromiumLinkTest(unittest.TestCase):
    def setUp(self):
        self.session, self.browser, self.window = open_browser(self, "chromium", "/one.html")

    def page_in_front(self, path, **options):
        return self.session.page_in_front(self.browser.pid, path, **options)

    def test_page_in_front_then_another_tab_then_a_private_window(self):
        s = self.session
        result = s.probe(pid=self.browser.pid)
        self.assertEqual(result["page"], {"url": s.url("/one.html"), "title": "Eerste pagina \u2014 caf\u00e9"})
        self.assertFalse(result["stale"])
        self.assertEqual(result["browserPid"], self.browser.pid, "the host's parent is the browser")

        # The socket is private to the user.
        sockets = s.host_sockets(self.browser.pid)
        self.assertEqual(len(sockets), 1)
        self.assertEqual(stat.S_IMODE(os.stat(s.sockets).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.lstat(next(iter(sockets.values()))).st_mode), 0o600)

        # A second tab comes to the front; a question about the moment
        # before still gets the first page.
        before = now_ms()
        time.sleep(0.05)
        s.chromium_open(s.url("/two.html"))
        self.page_in_front("/two.html")
        self.assertEqual(s.probe(pid=self.browser.pid, at=before)["page"]["url"], s.url("/one.html"))

        # Back to the first tab with the keyboard.
        s.focus(s.window_named("Tweede pagina"))
        s.xdotool("key", "ctrl+1")
        self.page_in_front("/one.html")

        # A private window in front: no page at all, and its address never
        # reaches the host.
        s.chromium_open("--incognito", s.url("/private.html"))
        private = s.window_named("Geheime pagina")
        s.focus(private)
        result = wait_for(lambda: (lambda r: r if r["page"] is None and r["hostsAnswered"] == 1 else None)(
            s.probe(pid=self.browser.pid)), 30, "no page with the private window in front")
        self.assertIsNone(result["page"])
        self.assertIsNone(s.probe()["page"], "not even when asking every browser")
        (path,) = s.host_sockets(self.browser.pid).values()
        answer = s.ask_host(path)
        self.assertNotIn("private.html", answer)
        self.assertNotIn("Geheime", answer)
        self.assertIn('"focused":false', answer)

        # The normal window in front again gives its page again.
        s.focus(self.window)
        self.page_in_front("/one.html")

        # Closing the browser closes the port: the host removes its socket.
        self.browser.terminate()
        self.browser.wait(30)
        wait_for(lambda: not s.host_sockets(), 20, "the host to remove its socket")

    def test_hung_browser_gives_the_remembered_page_marked_stale(self):
        s = self.session
        os.kill(self.browser.pid, signal.SIGSTOP)
        try:
            result = s.probe(pid=self.browser.pid, limit=10000, confirm=300)
        finally:
            os.kill(self.browser.pid, signal.SIGCONT)
        self.assertEqual(result["page"]["url"], s.url("/one.html"))
        self.assertTrue(result["stale"])
        self.assertGreaterEqual(result["ms"], 290, "the host waited for the browser first")
        self.assertLess(result["ms"], 10000, "the host answered from memory, not the client's limit")
        self.assertFalse(self.page_in_front("/one.html")["stale"], "a running browser answers again")

    def test_dead_host_socket_is_removed_and_the_extension_starts_a_new_host(self):
        s = self.session
        (host_pid, path), = s.host_sockets(self.browser.pid).items()
        os.kill(host_pid, signal.SIGKILL)
        wait_for(lambda: gone(host_pid), 10, "the host to die")
        self.assertTrue(os.path.exists(path), "a killed host cannot clean up")
        result = s.probe(pid=self.browser.pid)
        self.assertIsNone(result["page"])
        self.assertFalse(os.path.exists(path), "the client removed the dead socket")
        # The extension sees its port drop, reconnects, and the browser
        # starts a fresh host.
        self.page_in_front("/one.html")
        self.assertNotIn(host_pid, s.host_sockets(self.browser.pid))


@requires(os.path.exists(HOST) and os.path.exists(PROBE), "the browser host is not built")
class FirefoxLinkTest(unittest.TestCase):
    def test_page_in_front(self):
        s, browser, _ = open_browser(self, "firefox", "/fox.html")
        result = s.probe(pid=browser.pid)
        self.assertEqual(result["page"], {"url": s.url("/fox.html"), "title": "Vossenpagina"})
        self.assertEqual(result["browserPid"], browser.pid)
        browser.terminate()
        browser.wait(30)
        wait_for(lambda: not s.host_sockets(), 20, "the host to remove its socket")


if __name__ == "__main__":
    unittest.main()
