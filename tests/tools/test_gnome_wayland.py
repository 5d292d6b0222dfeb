"""Pagelark under a real GNOME Shell 43 Wayland session (gnome_session.py),
in Dutch (LANG=nl_NL.UTF-8), with native Wayland browsers: Chromium with
--ozone-platform=wayland and Firefox ESR with MOZ_ENABLE_WAYLAND=1, each
with the extension and its host. Screenshots are taken as a user takes them
(Print opens GNOME Shell's own screenshot tool, Return saves the whole
screen into "Schermafdrukken") or written into that folder directly.

One session serves the whole module; each test starts its own browser and
app and stops them.
"""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import gnome_session
from browsers import CHROMIUM, FIREFOX, PAGES, BrowserSession, _Pages
from desktop import PAGELARK, Desktop, png_bytes, saved_chapters, write_probe
from headless import Headless

import http.server
from prerequisites import missing, requires

PRINT, RETURN = 0xFF61, 0xFF0D
SESSION = None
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

    def start_app(self, backend):
        """pagelark --hidden in the session: on native Wayland or on its own
        choice (Xwayland); its output must hold no GTK critical."""
        env = SESSION.app_env(XDG_DATA_HOME=self.data, XDG_STATE_HOME=os.path.join(self.data, "state"))
        if backend == "wayland":
            env["GDK_BACKEND"] = "wayland"
        else:
            env["DISPLAY"], env["XAUTHORITY"] = SESSION.x_display()
        probe = write_probe(os.path.join(self.data, "probe.js"), {"images": [], "foreign": "", "quit": False})
        app = Desktop(env, probe, args=["--hidden"])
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
        gnome_session.wait_for(focused_on_page, 90, "the %s page in front" % browser)
        return browsers, process

    def screenshot_with_gnome_tool(self):
        """Print opens GNOME Shell's screenshot tool, which takes the
        keyboard; Return saves the screen, and the tool gives the keyboard back."""
        SESSION.key(PRINT)
        time.sleep(1.5)
        SESSION.key(RETURN)

    def write_screenshot(self):
        os.makedirs(self.shots, exist_ok=True)
        with open(os.path.join(self.shots, "Schermafbeelding van test.png"), "wb") as f:
            f.write(png_bytes(64, 40))

    def chapter(self):
        [chapter] = gnome_session.wait_for(lambda: saved_chapters(self.store), 30, "the screenshot's chapter")
        return chapter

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

    def test_a_browser_the_user_left_for_another_program_gives_no_page(self):
        os.makedirs(self.shots)
        app, _ = self.start_app("wayland")
        browsers, process = self.open_browser("chromium", "/one.html")
        # Another program, larger than the browser, takes the keyboard.
        other = subprocess.Popen(
            [gnome_session.SYSTEM_PYTHON, "-c",
             "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk\n"
             "w = Gtk.Window(title='Ander programma'); w.set_default_size(1100, 700)\n"
             "w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()"],
            env=SESSION.app_env(GDK_BACKEND="wayland"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        def left():
            SESSION.click_centre()
            return browsers.probe(pid=process.pid)["page"] is None
        gnome_session.wait_for(left, 30, "the browser losing the keyboard")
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
