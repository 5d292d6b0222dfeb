"""Pagelark under a real GNOME Shell 43 Wayland session (gnome_session.py),
in Dutch (LANG=nl_NL.UTF-8), with native Wayland browsers: Chromium with
--ozone-platform=wayland and Firefox ESR with MOZ_ENABLE_WAYLAND=1, each
with the extension and its host. Screenshots are taken as a user takes them
(Print opens GNOME Shell's own screenshot tool, Return saves the whole
screen into "Schermafdrukken"), written into that folder directly, or asked
for from the app ("Schermafbeelding maken") through the session's real
Screenshot portal, whose dialog the test answers through the accessibility
bus. The window is clicked and typed into through the session's virtual
pointer and keyboard, and GNOME's own shortcut daemon runs the custom
shortcut that "Sneltoets instellen" adds.

One session serves the whole module; each test starts its own browser and
app and stops them.
"""

import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import gnome_session
from buses import wait_for
from browsers import CHROMIUM, FIREFOX, PAGES, BrowserSession, _Pages
from desktop import CARET_TO_END, PAGELARK, Desktop, png_bytes, saved_chapters, write_probe
from headless import Headless

import http.server
from prerequisites import missing, requires

PRINT, RETURN = 0xFF61, 0xFF0D
SESSION = None
# Each time the window goes away or comes back, the page says so.
VISIBILITY_PROBE = """
document.addEventListener("visibilitychange", () =>
  console.log("PAGELARK-TEST " + JSON.stringify({ step: "visibility", state: document.visibilityState })));
"""
# Each time the window gains or loses the keyboard, shows or goes, and every
# half second, the page says so; it says what the chapter holds after each
# key, and it puts the caret at the end of the first chapter's text.
WINDOW_PROBE = CARET_TO_END + """
const windowState = () => console.log("PAGELARK-TEST " + JSON.stringify(
  { step: "window", visible: document.visibilityState === "visible", focused: document.hasFocus() }));
for (const event of ["focus", "blur"]) window.addEventListener(event, windowState);
document.addEventListener("visibilitychange", windowState);
// Also now and then: the window may have had the keyboard before this ran.
setInterval(windowState, 500);
document.addEventListener("input", (event) => console.log("PAGELARK-TEST " + JSON.stringify(
  { step: "typed", text: event.target.closest?.(".chapter .text")?.textContent ?? null })));
(async () => {
  for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const editor = document.querySelector(".chapter .text");
  if (editor) caretToEnd(editor);
  console.log("PAGELARK-TEST " + JSON.stringify({ step: "caret", ok: Boolean(editor) && document.activeElement === editor }));
})();
"""
SHIFT, SUPER, ALT, CTRL = 0xFFE1, 0xFFEB, 0xFFE9, 0xFFE3
SKIP = gnome_session.missing() or (None if os.path.exists(PAGELARK) else "pagelark is not built")


def setUpModule():
    global SESSION
    if SKIP:
        return
    user_dirs = 'XDG_PICTURES_DIR="$HOME/Afbeeldingen"\nXDG_DESKTOP_DIR="$HOME/Bureaublad"\n'
    SESSION = gnome_session.GnomeSession(name="pagelark-wayland-%d" % os.getpid(), lang="nl_NL.UTF-8",
                                         files={".config/user-dirs.dirs": user_dirs})
    os.makedirs(os.path.join(SESSION.home, "Afbeeldingen"))
    os.makedirs(os.path.join(SESSION.home, "Bureaublad"))


def tearDownModule():
    if SESSION:
        SESSION.close()


class WaylandBrowsers(BrowserSession):
    """The browser side of browsers.py, in the GNOME session instead of an
    Xvfb of its own: the session's HOME, runtime folder and Wayland display."""

    def __init__(self, session, **extra_env):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-wayland-browser-")
        self.home = session.home
        self.runtime = session.runtime
        self.sockets = os.path.join(self.runtime, "pagelark")
        self.processes = []
        self.log = None
        self.env = session.app_env(**extra_env)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Pages)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def _chromium_args(self, *extra):
        return super()._chromium_args("--ozone-platform=wayland", "--window-size=900,600", *extra)

    def close(self):
        super().close()
        # The Firefox host manifest went into the session's HOME.
        shutil.rmtree(os.path.join(self.home, ".mozilla"), ignore_errors=True)


@requires(not SKIP, SKIP)
class GnomeWaylandPages(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="pagelark-wayland-data-")
        self.addCleanup(shutil.rmtree, self.data, True)
        self.store = os.path.join(self.data, "Pagelark Native")
        self.shots = os.path.join(SESSION.home, "Afbeeldingen", "Schermafdrukken")
        shutil.rmtree(self.shots, ignore_errors=True)

    def start_app(self, backend, args=("--hidden",), calls=(), probe=VISIBILITY_PROBE):
        """pagelark (--hidden unless told otherwise) in the session: on
        native Wayland or on its own choice (Xwayland); its output must hold
        no GTK critical. The page makes the bridge `calls` after "init", and
        runs `probe` too."""
        env = SESSION.app_env(XDG_DATA_HOME=self.data, XDG_STATE_HOME=os.path.join(self.data, "state"))
        if backend == "wayland":
            env["GDK_BACKEND"] = "wayland"
        else:
            env["DISPLAY"], env["XAUTHORITY"] = SESSION.x_display()
        with open(os.path.join(gnome_session.HERE, "desktop_probe.js")) as f:
            body = f.read() + probe
        probe = write_probe(os.path.join(self.data, "probe.js"),
                            {"images": [], "foreign": "", "quit": False, "calls": list(calls)}, body)
        app = Desktop(env, probe, args=list(args))
        self.addCleanup(self.stop_app, app)
        init = app.report("init")["result"]
        return app, init

    def stop_app(self, app):
        app.stop()
        output = "".join(app.output)
        self.assertNotIn("CRITICAL", output, output[-2000:])

    def open_browser(self, browser, path):
        if browser == "chromium" and not CHROMIUM:
            missing(self, "chromium is not installed")
        if browser == "firefox" and not FIREFOX:
            missing(self, "firefox-esr is not installed")
        browsers = WaylandBrowsers(SESSION, **({"MOZ_ENABLE_WAYLAND": "1"} if browser == "firefox" else {}))
        self.addCleanup(browsers.close)
        start = browsers.start_chromium if browser == "chromium" else browsers.start_firefox
        process = start(browsers.url(path))
        # The window opens in the middle of the monitor; a click there gives
        # it the keyboard, as a user's would. A browser still starting is
        # given time between clicks rather than a stream of them.
        last_click = [0.0]
        def focused_on_page():
            if time.monotonic() - last_click[0] > 2:
                SESSION.click_centre()
                last_click[0] = time.monotonic()
            result = browsers.probe(pid=process.pid)
            return result if result["page"] == {"url": browsers.url(path), "title": PAGES[path]} else None
        wait_for(focused_on_page, 90, "the %s page in front" % browser)
        return browsers, process

    def screenshot_with_gnome_tool(self):
        """Print opens GNOME Shell's screenshot tool, which takes the
        keyboard; Return saves the screen, and the tool gives the keyboard back."""
        SESSION.key(PRINT)
        time.sleep(1.5)
        SESSION.key(RETURN)

    def write_screenshot(self, name="test"):
        os.makedirs(self.shots, exist_ok=True)
        with open(os.path.join(self.shots, "Schermafbeelding van %s.png" % name), "wb") as f:
            f.write(png_bytes(64, 40))

    def chapter(self, count=1):
        """The last chapter once the document has `count`."""
        chapters = wait_for(lambda: len(saved_chapters(self.store)) >= count and saved_chapters(self.store),
                                          30, "chapter %d" % count)
        self.assertEqual(len(chapters), count, chapters)
        return chapters[-1]

    def open_other_program(self):
        """A window of another program, nearly as large as the screen, that
        the user clicks beside the centre, where no window of the test is."""
        other = subprocess.Popen(
            [gnome_session.SYSTEM_PYTHON, "-c",
             "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk\n"
             "w = Gtk.Window(title='Ander programma'); w.set_default_size(1100, 700)\n"
             "w.connect('map-event', lambda *a: print('mapped', flush=True))\n"
             "w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()"],
            env=SESSION.app_env(GDK_BACKEND="wayland"), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        self.addCleanup(other.stdout.close)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        # One click, once the window is there: a browser clicked again and
        # again while it mapped sometimes kept the keyboard.
        self.assertEqual(other.stdout.readline().strip(), "mapped")
        SESSION.click(120, 400)

    @staticmethod
    def reports(app, *steps, timeout=60):
        """The first report of each of `steps`, in whatever order they come."""
        said = {}
        deadline = time.monotonic() + timeout
        while len(said) < len(steps):
            try:
                item = app.reports.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                item = None
            if item is None:
                raise AssertionError("no %r reports; output:\n%s" % (set(steps) - set(said), "".join(app.output[-30:])))
            if item.get("step") in steps:
                said.setdefault(item["step"], item)
        return said

    @staticmethod
    def window_becomes(app, visible, focused, what, timeout=60):
        """Waits for the page to report its window `visible` and `focused`."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                state = app.report("window", timeout=max(1, deadline - time.monotonic()))
            except AssertionError:
                raise AssertionError("the window never became %s" % what)
            if (state["visible"], state["focused"]) == (visible, focused):
                return

    def run_pagelark(self, *args):
        env = SESSION.app_env(XDG_DATA_HOME=self.data, XDG_STATE_HOME=os.path.join(self.data, "state"),
                              GDK_BACKEND="wayland")
        return subprocess.run([PAGELARK, *args], env=env, capture_output=True, text=True, timeout=30)

    def test_the_command_line_hides_the_window_a_second_start_shows_it_and_sigterm_ends_it_cleanly(self):
        app, _ = self.start_app("wayland", args=())
        app.report("ready")
        # The command line reaches the running app on the session bus.
        self.assertEqual(self.run_pagelark("--hide").returncode, 0)
        self.assertEqual(app.report("visibility")["state"], "hidden")
        second = self.run_pagelark()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(app.report("visibility")["state"], "visible", "a second start did not show the window")
        self.assertIsNone(app.proc.poll())
        # The session ends it as a logout does.
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(30), 0)

    def test_the_toggle_and_its_gnome_shortcut_hide_the_window_in_front_and_bring_back_one_hidden_or_behind(self):
        os.makedirs(os.path.join(self.store, "current", "images"))
        with open(os.path.join(self.store, "current", "doc.json"), "w") as f:
            json.dump({"created": 1797379200000.5, "chapters": [{"id": "A", "html": "", "md": ""}]}, f)
        self.addCleanup(SESSION.gsettings, "reset", MEDIA_KEYS, "custom-keybindings")
        # "Sneltoets instellen" in Instellingen, as the user switches it on.
        app, _ = self.start_app("wayland", args=(), calls=[["desktop:gnomeShortcut", True]], probe=WINDOW_PROBE)
        said = self.reports(app, "call", "caret")
        binding = said["call"]["result"]["gnomeShortcut"]
        self.assertTrue(said["caret"]["ok"])
        # The user clicks into the window and works in it.
        SESSION.click_centre()
        self.window_becomes(app, True, True, "focused after a click")
        self.assertEqual(self.run_pagelark("--toggle").returncode, 0)
        self.window_becomes(app, False, False, "hidden by --toggle")
        self.assertEqual(self.run_pagelark("--toggle").returncode, 0)
        self.window_becomes(app, True, True, "shown with the keyboard by --toggle")
        # Another program comes in front: the toggle brings the window back
        # over it, with the keyboard, instead of hiding it.
        self.open_other_program()
        self.window_becomes(app, True, False, "behind the other program")
        self.assertEqual(self.run_pagelark("--toggle").returncode, 0)
        self.window_becomes(app, True, True, "in front again")

        # The shortcut GNOME runs the command for: the keys Pagelark bound.
        keys = [{"Shift": SHIFT, "Super": SUPER, "Alt": ALT, "Ctrl": CTRL}.get(k) or ord(k.lower())
                for k in binding.split("+")]
        SESSION.start_media_keys()
        def hidden_by_shortcut():
            # The daemon takes the key a moment after it starts; a press
            # before that reaches no one.
            SESSION.chord(*keys)
            try:
                self.window_becomes(app, False, False, "hidden by the shortcut", timeout=20)
                return True
            except AssertionError:
                return False
        wait_for(hidden_by_shortcut, 90, "the GNOME shortcut to hide the window")
        SESSION.chord(*keys)
        self.window_becomes(app, True, True, "shown with the keyboard by the shortcut")

        # The last words typed, and the session ends the app as soon as the
        # last key reached the page.
        SESSION.type("laatste woorden")
        while app.report("typed")["text"] != "laatste woorden":
            pass
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(30), 0)
        self.assertEqual([c["md"] for c in saved_chapters(self.store)], ["laatste woorden"])

    def test_a_tab_switched_just_before_the_screenshot_gives_the_new_tab_and_a_private_window_none(self):
        os.makedirs(self.shots)
        app, _ = self.start_app("wayland")
        browsers, process = self.open_browser("chromium", "/one.html")
        # A new tab in the window in front, the screenshot as soon as it shows its page.
        browsers.chromium_open(browsers.url("/two.html"))
        browsers.page_in_front(process.pid, "/two.html")
        self.write_screenshot("tab")
        chapter = self.chapter()
        self.assertEqual((chapter.get("url"), chapter.get("pageTitle")), (browsers.url("/two.html"), PAGES["/two.html"]))
        browsers.chromium_open("--incognito", browsers.url("/private.html"))
        def private_in_front():
            SESSION.click_centre()
            return browsers.probe(pid=process.pid)["page"] is None
        wait_for(private_in_front, 30, "the private window in front")
        self.write_screenshot("privé")
        self.assertNotIn("url", self.chapter(2))

    def test_a_screenshot_taken_with_gnome_tool_over_native_wayland_chromium_has_its_page(self):
        app, init = self.start_app("wayland")
        # GNOME makes its translated folder with the first screenshot.
        self.assertEqual(init["screenshotDir"], os.path.join(SESSION.home, "Bureaublad"))
        browsers, _ = self.open_browser("chromium", "/one.html")
        self.screenshot_with_gnome_tool()
        chapter = self.chapter()
        self.assertTrue(os.listdir(self.shots)[0].startswith("Schermafdruk van "), os.listdir(self.shots))
        self.assertEqual((chapter.get("url"), chapter.get("pageTitle")), (browsers.url("/one.html"), PAGES["/one.html"]))

    def test_a_screenshot_saved_while_chromium_has_the_keyboard_has_its_page_on_xwayland_too(self):
        os.makedirs(self.shots)
        app, init = self.start_app("xwayland")
        self.assertEqual(init["screenshotDir"], self.shots)
        browsers, _ = self.open_browser("chromium", "/two.html")
        time.sleep(2.5)
        self.write_screenshot()
        chapter = self.chapter()
        self.assertEqual((chapter.get("url"), chapter.get("pageTitle")), (browsers.url("/two.html"), PAGES["/two.html"]))

    def test_a_screenshot_taken_with_gnome_tool_over_native_wayland_firefox_has_its_page(self):
        app, _ = self.start_app("wayland")
        browsers, _ = self.open_browser("firefox", "/fox.html")
        self.screenshot_with_gnome_tool()
        chapter = self.chapter()
        self.assertEqual((chapter.get("url"), chapter.get("pageTitle")), (browsers.url("/fox.html"), PAGES["/fox.html"]))

    def test_schermafbeelding_maken_uses_the_desktop_tool_and_keeps_the_page_behind_the_window_of_either_browser(self):
        for browser, path in (("chromium", "/one.html"), ("firefox", "/fox.html")):
            with self.subTest(browser):
                self.take_screenshot_from_the_app_over(browser, path)

    def take_screenshot_from_the_app_over(self, browser, path):
        browsers, _ = self.open_browser(browser, path)
        # The window shows in front of the browser; each request sends it
        # away first, so that the browser is in front again.
        app, _ = self.start_app("wayland", args=(), calls=[["desktop:takeScreenshot"], ["desktop:takeScreenshot"]])
        # The desktop's own dialog, cancelled: nothing is added, nothing said.
        SESSION.press("xdg-desktop-portal-gnome", "Annuleren")
        self.assertEqual(app.report("call"), {"step": "call", "method": "desktop:takeScreenshot", "result": {}})
        # Then the whole screen, shared with the app.
        SESSION.press("xdg-desktop-portal-gnome", "Schermafdruk maken")
        time.sleep(3)  # the dialog's delay of a second, then the picture
        SESSION.press("xdg-desktop-portal-gnome", "Delen")
        self.assertEqual(app.report("call"), {"step": "call", "method": "desktop:takeScreenshot", "result": {}})
        chapter = self.chapter()
        self.assertEqual((chapter.get("url"), chapter.get("pageTitle")), (browsers.url(path), PAGES[path]))
        # The next browser's app starts on a document of its own.
        self.doCleanups()
        self.setUp()

    def test_a_browser_the_user_left_for_another_program_gives_no_page(self):
        os.makedirs(self.shots)
        app, _ = self.start_app("wayland")
        browsers, process = self.open_browser("chromium", "/one.html")
        # Another program, larger than the browser, takes the keyboard.
        self.open_other_program()
        wait_for(lambda: browsers.probe(pid=process.pid)["page"] is None, 30, "the browser losing the keyboard")
        time.sleep(1)
        self.write_screenshot()
        chapter = self.chapter()
        self.assertNotIn("url", chapter)


MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys"
ENTRY_SCHEMA = MEDIA_KEYS + ".custom-keybinding"
LIST_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"


@requires(not SKIP, SKIP)
class GnomeShortcut(unittest.TestCase):
    """"Sneltoets instellen" against GNOME's real schemas in the session's own
    dconf database, through pagelark-headless."""

    def entry(self, name, key):
        return SESSION.gsettings("get", "%s:%s%s/" % (ENTRY_SCHEMA, LIST_PATH, name), key)

    def set_entry(self, name, key, value):
        SESSION.gsettings("set", "%s:%s%s/" % (ENTRY_SCHEMA, LIST_PATH, name), key, value)

    def listed(self):
        return SESSION.gsettings("get", MEDIA_KEYS, "custom-keybindings")

    def test_it_adds_an_entry_of_its_own_on_a_free_key_and_removes_exactly_that_entry(self):
        # The user's own shortcut already has the first key Pagelark proposes.
        self.set_entry("custom0", "name", "'Mijn terminal'")
        self.set_entry("custom0", "command", "'gnome-terminal'")
        self.set_entry("custom0", "binding", "'<Shift><Alt>n'")
        SESSION.gsettings("set", MEDIA_KEYS, "custom-keybindings", "['%scustom0/']" % LIST_PATH)
        self.addCleanup(SESSION.gsettings, "reset", MEDIA_KEYS, "custom-keybindings")
        root = tempfile.mkdtemp(prefix="pagelark-shortcut-")
        self.addCleanup(shutil.rmtree, root, True)
        app = Headless(root, env=SESSION.app_env())
        self.addCleanup(app.close)

        status = app.call("desktop:status")["result"]
        self.assertEqual((status["gnomeShortcutOffered"], status["gnomeShortcut"]), (True, None))
        on = app.call("desktop:gnomeShortcut", True)["result"]
        self.assertEqual(on["gnomeShortcut"], "Shift+Super+N", "the user's key was taken or none was bound")
        self.assertEqual(self.listed(), "['%scustom0/', '%spagelark/']" % (LIST_PATH, LIST_PATH))
        self.assertEqual(self.entry("pagelark", "binding"), "'<Shift><Super>n'")
        command = self.entry("pagelark", "command")
        self.assertRegex(command, r"/pagelark' --toggle.$")
        self.assertEqual(self.entry("custom0", "binding"), "'<Shift><Alt>n'")
        # Switched on again: the entry stays as it is.
        self.assertEqual(app.call("desktop:gnomeShortcut", True)["result"]["gnomeShortcut"], "Shift+Super+N")

        off = app.call("desktop:gnomeShortcut", False)["result"]
        self.assertIsNone(off["gnomeShortcut"])
        self.assertEqual(self.listed(), "['%scustom0/']" % LIST_PATH)
        self.assertEqual(self.entry("pagelark", "binding"), "''")
        self.assertEqual((self.entry("custom0", "command"), self.entry("custom0", "binding")),
                         ("'gnome-terminal'", "'<Shift><Alt>n'"))


if __name__ == "__main__":
    unittest.main()
