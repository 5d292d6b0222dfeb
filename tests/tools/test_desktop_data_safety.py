"""Nothing typed or captured is lost, and nothing is taken from the user: the
real desktop app under X, driven with xdotool and signals."""

import os
import queue
import signal
import subprocess
import threading
import time
import unittest
import uuid

from desktop import CARET_TO_END, DesktopTestCase, png_bytes, xdotool
from prerequisites import requires

# Puts the caret at the end of the first chapter's text once the page has
# its document, and reports it.
CARET_PROBE = CARET_TO_END + r"""
(async () => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const editor = document.querySelector(".chapter .text");
  if (editor) caretToEnd(editor);
  report("focused", { focused: Boolean(editor) && document.activeElement === editor });
})();
"""


class DataSafety(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.desktop_dir = os.path.join(self.home, "Desktop")
        os.makedirs(self.desktop_dir)
        self.probe = os.path.join(self.tmp, "caret-probe.js")
        with open(self.probe, "w") as f:
            f.write(CARET_PROBE)

    def put_text_document(self):
        self.put_document([{"id": "A", "html": "", "md": ""}])

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    def start_with_caret(self):
        app = self.start(self.probe)
        self.assertTrue(app.report("focused")["focused"])
        return app, self.focused_window(app)

    def screenshot(self, name, size):
        # Written beside the folder and moved in, as screenshot tools do.
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(png_bytes(*size))
        os.rename(path, os.path.join(self.desktop_dir, name))

    def test_text_typed_just_before_quitting_is_saved(self):
        ways = {
            "Ctrl+Q": lambda app: xdotool("key", "ctrl+q"),
            "SIGTERM": lambda app: app.proc.send_signal(signal.SIGTERM),
            "SIGINT": lambda app: app.proc.send_signal(signal.SIGINT),
        }
        for way, quit in ways.items():
            with self.subTest(way):
                self.put_text_document()
                app, _ = self.start_with_caret()
                words = "Laatste woorden voor %s" % way.replace("+", " ")
                xdotool("type", "--delay", "30", words)
                time.sleep(0.1)
                quit(app)
                self.assertEqual(app.wait(30), 0, way)
                self.assertEqual([c["md"] for c in self.chapters()], [words], way)

    def start_session_manager(self):
        """A stand-in for gnome-session (see fake_session_manager.py); returns
        it and a function that gives its lines up to the first that starts
        with a word (for an app id, when given), that one included."""
        manager = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                      "fake_session_manager.py")],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        def stop():
            if manager.poll() is None:
                manager.stdin.close()
                manager.wait(10)
                manager.stdout.close()
        self.addCleanup(stop)
        manager.stop = stop
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l.split()) for l in manager.stdout], daemon=True).start()
        def until(first, app_id=None):
            said = []
            while True:
                try:
                    words = lines.get(timeout=30)
                except queue.Empty:
                    self.fail("the session manager said no %r; it said %r" % (first, said))
                said.append(words)
                if words[0] == first and (app_id is None or words[-1] == app_id):
                    return said
        until("ready")
        return manager, until

    def start_typing_under(self, until, words):
        self.put_text_document()
        app, _ = self.start_with_caret()
        # The app registers under its application id; the accessibility
        # bus launcher may register too.
        app_id = until("registered", "org.pagelark.Pagelark")[-1][1]
        xdotool("type", "--delay", "30", words)
        time.sleep(0.1)
        return app, app_id

    @staticmethod
    def tell(manager, command):
        manager.stdin.write(command + "\n")
        manager.stdin.flush()

    @requires(subprocess.run(["/usr/bin/python3", "-c", "import gi"], capture_output=True).returncode == 0,
                         "python3-gi is missing")
    def test_logging_out_waits_until_the_last_words_are_saved(self):
        # A session manager that ends the session right after asking, as
        # gnome-session does when nothing inhibits logging out: the words
        # typed a moment before are only safe if the app holds the logout
        # until the page has saved them.
        manager, until = self.start_session_manager()
        words = "Laatste woorden voor het uitloggen"
        app, app_id = self.start_typing_under(until, words)
        self.tell(manager, "logout")
        said = [w for w in until("ended") if w[0] != "answered" or w[-1] == app_id]
        self.assertEqual([w[0] for w in said], ["inhibit", "answered", "uninhibit", "answered", "ended"], said)
        self.assertEqual(said[0][1], "1", "the app holds the logout, nothing else")
        self.assertEqual(said[1][1:3], ["QUERY", "1"])
        self.assertEqual(said[3][1:3], ["END", "1"])
        self.assertEqual(app.wait(30), 0)
        self.assertEqual([c["md"] for c in self.chapters()], [words])

    @requires(subprocess.run(["/usr/bin/python3", "-c", "import gi"], capture_output=True).returncode == 0,
                         "python3-gi is missing")
    def test_an_end_without_asking_still_saves_the_last_words(self):
        # A forced logout sends EndSession without QueryEndSession, and a
        # session manager may send Stop: GTK then ends the app at once.
        for command in ("force", "stop"):
            with self.subTest(command):
                manager, until = self.start_session_manager()
                try:
                    words = "Laatste woorden voor %s" % command
                    app, _ = self.start_typing_under(until, words)
                    self.tell(manager, command)
                    self.assertEqual(app.wait(30), 0, command)
                    self.assertEqual([c["md"] for c in self.chapters()], [words], command)
                finally:
                    manager.stop()  # the next one takes its name on the bus

    def test_screenshots_reach_the_document_while_the_web_process_is_killed(self):
        app = self.start(self.probe)
        app.report("focused")
        self.screenshot("Schermafbeelding 1.png", (11, 7))
        self.wait_until(lambda: len(self.chapters()) == 1, "the first screenshot did not become a chapter")

        web = [pid for pid in subprocess.run(["pgrep", "-P", str(app.proc.pid)], capture_output=True,
                                             text=True).stdout.split()
               if self.read("/proc/%s/comm" % pid).startswith("WebKitWebProces")]
        self.assertTrue(web, "no web process found")
        for pid in web:
            os.kill(int(pid), signal.SIGKILL)
        for n in range(2, 5):
            self.screenshot("Schermafbeelding %d.png" % n, (11 + n, 7))
            time.sleep(0.15)

        self.wait_until(lambda: len(self.chapters()) == 4, "screenshots were lost: %r" % self.chapters(), timeout=60)
        images = [c["image"] for c in self.chapters()]
        self.assertEqual(len(set(images)), 4, "one chapter per screenshot")
        for image in images:
            self.assertTrue(os.path.isfile(os.path.join(self.store, "current", "images", image)))
        self.assertIsNone(app.proc.poll(), "the app lives on")
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(30), 0)

    def test_a_screenshot_takes_neither_the_focus_nor_the_caret(self):
        self.put_text_document()
        app, window = self.start_with_caret()

        # Typing in chapter A: a screenshot does not move the caret, so the
        # sentence stays whole in A.
        xdotool("type", "--delay", "30", "Een zin die ")
        self.screenshot("Schermafbeelding 1.png", (10, 10))
        self.wait_until(lambda: len(self.chapters()) == 2, "the first screenshot did not become a chapter")
        xdotool("type", "--delay", "30", "heel blijft")
        self.wait_until(lambda: "blijft" in self.chapters()[0]["md"], "the text was not saved")
        self.assertEqual(self.chapters()[0]["md"], "Een zin die heel blijft")
        self.assertEqual(self.chapters()[1]["md"], "")
        self.assertEqual(xdotool("getwindowfocus").stdout.strip(), window)

        # Another application has the keyboard: a terminal the user types in.
        typed = os.path.join(self.tmp, "typed.txt")
        xterm = subprocess.Popen(["xterm", "-title", "Terminal", "-e", "sh", "-c", "cat > '%s'" % typed],
                                 env=self.env)
        self.addCleanup(lambda: (xterm.kill(), xterm.wait()))
        self.wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Terminal$").stdout.split(),
                        "the terminal did not open")
        terminal = xdotool("search", "--onlyvisible", "--name", "^Terminal$").stdout.split()[0]
        xdotool("windowfocus", "--sync", terminal)
        # Keys in the note window a few seconds ago still count as working
        # there (web/activity.js); the user has been in the terminal longer.
        time.sleep(11)
        xdotool("type", "--delay", "20", "voor ")
        self.screenshot("Schermafbeelding 2.png", (9, 9))
        self.wait_until(lambda: len(self.chapters()) == 3, "the second screenshot did not become a chapter")
        self.assertEqual(xdotool("getwindowfocus").stdout.strip(), terminal, "the screenshot took the focus")
        xdotool("type", "--delay", "20", "na\n")
        self.wait_until(lambda: os.path.exists(typed) and self.read(typed) == "voor na\n",
                        "keys meant for the terminal went elsewhere")

        # Coming to the note window, the user writes in the new chapter.
        xdotool("windowfocus", "--sync", window)
        xdotool("type", "--delay", "30", "Bij de tweede")
        self.wait_until(lambda: self.chapters()[2]["md"] == "Bij de tweede", "the new chapter did not get the caret")
        self.assertEqual([c["md"] for c in self.chapters()[:2]], ["Een zin die heel blijft", ""])
        shot = "/tmp/pagelark-data-safety-%s.png" % os.getpid()
        subprocess.run(["import", "-window", "root", shot], capture_output=True, timeout=30)
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(30), 0)

if __name__ == "__main__":
    unittest.main()
