"""The page behind a screenshot, end to end: the real desktop app,
pagelark, watches its screenshot folder while a real browser with the
extension shows pages from a local web server, each on its own X display
and session bus (browsers.BrowserSession)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browsers import BUILD_DIR, FIREFOX, HOST, PAGES, BrowserSession, open_browser, wait_for  # noqa: E402
from desktop import Desktop, PAGELARK, png_bytes, saved_chapters, write_probe  # noqa: E402
from headless import HEADLESS, Headless, HeadlessTestCase  # noqa: E402
from prerequisites import missing, requires

PAGE_READER = os.path.join(BUILD_DIR, "src", "os", "pagelark-page-reader")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AppSession:
    """pagelark in a browser session, with its store and watched folder."""

    @classmethod
    def open(cls, test, session, settings=None):
        """An AppSession that ends with `test`."""
        app = cls(session, settings)
        test.addCleanup(app.close)
        return app

    def __init__(self, session, settings=None):
        self.session = session
        data = os.path.join(session.home, ".local", "share")
        self.store = os.path.join(data, "Pagelark Native")
        self.shots = os.path.join(session.home, "Desktop")
        os.makedirs(self.shots)
        os.makedirs(self.store)
        if settings is not None:
            with open(os.path.join(self.store, "settings.json"), "w") as f:
                json.dump(settings, f)
        env = dict(session.env, XDG_DATA_HOME=data, GDK_BACKEND="x11", GTK_USE_PORTAL="0")
        # The probe reports when the page has started, so that no
        # screenshot arrives before the page can take it.
        probe = write_probe(os.path.join(session.tmp, "probe.js"), {"images": [], "foreign": "", "quit": False})
        self.app = Desktop(env, probe)
        self.count = 0
        self.app.report("init")

    def chapters(self):
        return saved_chapters(self.store)

    def shoot(self):
        """Writes a screenshot into the watched folder; returns its chapter
        and the seconds until the chapter was saved."""
        self.count += 1
        started = time.monotonic()
        with open(os.path.join(self.shots, "Schermafbeelding %d.png" % self.count), "wb") as f:
            f.write(png_bytes(20 + self.count, 10))
        try:
            chapters = wait_for(lambda: (lambda c: c if len(c) >= self.count else None)(self.chapters()), 30,
                                "chapter %d" % self.count)
        except AssertionError:
            raise AssertionError("no chapter %d; folder %r; chapters %r; app output:\n%s" % (
                self.count, os.listdir(self.shots), self.chapters(), "".join(self.app.output[-30:])))
        return chapters[self.count - 1], time.monotonic() - started

    def close(self):
        self.app.stop()


def source(chapter):
    return chapter.get("url"), chapter.get("pageTitle")


@requires(os.path.exists(PAGELARK) and os.path.exists(HOST), "pagelark or the browser host is not built")
class ChromiumScreenshotTest(unittest.TestCase):
    def test_chapters_carry_the_page_in_front_never_a_private_one_and_a_hung_browser_costs_at_most_the_limit(self):
        s, browser, window = open_browser(self, "chromium", "/one.html")
        app = AppSession.open(self, s)

        def in_front(win, path):
            s.focus(win)
            expected = None if path is None else {"url": s.url(path), "title": PAGES[path]}
            wait_for(lambda: s.probe(pid=browser.pid)["page"] == expected, 30, "%s in front" % path)
            time.sleep(0.2)  # the file must be younger than the focus

        in_front(window, "/one.html")
        chapter, baseline = app.shoot()
        self.assertEqual(source(chapter), (s.url("/one.html"), PAGES["/one.html"]))

        # A second tab comes to the front.
        s.chromium_open(s.url("/two.html"))
        in_front(s.window_named("Tweede pagina"), "/two.html")
        chapter, _ = app.shoot()
        self.assertEqual(source(chapter), (s.url("/two.html"), PAGES["/two.html"]))

        # A private window in front: no source at all.
        s.chromium_open("--incognito", s.url("/private.html"))
        in_front(s.window_named("Geheime pagina"), None)
        chapter, _ = app.shoot()
        self.assertEqual(source(chapter), (None, None))

        # A hung browser: its host answers from memory once the browser
        # missed its turn, so the chapter still names the page. The app
        # gives up on a lookup at its limit (1 s) and saves the chapter
        # without a source then, so the page in it shows the answer came in
        # time; the bound on the delay, loose enough for a busy machine,
        # only guards against a wait without end.
        in_front(s.window_named("Tweede pagina"), "/two.html")
        os.kill(browser.pid, signal.SIGSTOP)
        try:
            chapter, hung = app.shoot()
        finally:
            os.kill(browser.pid, signal.SIGCONT)
        self.assertEqual(source(chapter), (s.url("/two.html"), PAGES["/two.html"]))
        self.assertLess(hung - baseline, 10, "the hung browser held the chapter back too long")


@requires(os.path.exists(HEADLESS) and os.path.exists(HOST), "pagelark-headless or the host is not built")
class HeadlessLinuxLookupTest(unittest.TestCase):
    def test_page_lookup_linux_and_the_browser_link_status(self):
        s, _, _ = open_browser(self, "chromium", "/one.html")
        shots = os.path.join(s.tmp, "shots")
        os.makedirs(shots)
        app = Headless(os.path.join(s.tmp, "store"), "--screenshots", shots, "--page-lookup", "linux",
                       env=s.env)
        self.addCleanup(app.close)
        app.ready()

        # The browser link as the settings panel shows it: Chromium is
        # linked through the manifest in its own data folder, which the
        # status does not see, but its live host tells.
        status = app.call("browser:status")["result"]
        chromium = [b for b in status["browsers"] if b["id"] == "chromium"]
        self.assertEqual([b["state"] for b in chromium], ["connected"])
        self.assertFalse(status["accessibilityLookup"])
        self.assertEqual(app.call("browser:status", 1)["error"], "Invalid request")

        time.sleep(0.2)
        with open(os.path.join(shots, "Schermafbeelding.png"), "wb") as f:
            f.write(png_bytes(8, 8))
        shot = app.event("shot:new")["payload"]
        self.assertEqual((shot["url"], shot["pageTitle"]), (s.url("/one.html"), PAGES["/one.html"]))


@requires(os.path.exists(HEADLESS) and os.path.exists(HOST), "pagelark-headless or the host is not built")
@requires(os.path.exists("/usr/bin/chromium"), "Chromium is not installed")
class BrowserLinkInstallTest(HeadlessTestCase):
    def test_installing_the_link_answers_with_the_state_it_leaves(self):
        app = self.start()
        app.ready()
        def chromium(status):
            [browser] = [b for b in status["browsers"] if b["id"] == "chromium"]
            return browser
        self.assertEqual(chromium(app.call("browser:status")["result"])["state"], "manifestMissing")

        result = app.call("browser:install")["result"]
        self.assertIn("Chromium", result["installed"]["written"])
        # The answer is the state after the install, which the settings
        # panel shows at once: the link is there now, the extension may not be.
        self.assertIn(chromium(result)["state"], ("notRunning", "extensionMissing"))
        with open(os.path.join(self.home, ".config", "chromium", "NativeMessagingHosts",
                               "org.pagelark.browser_host.json")) as f:
            self.assertEqual(json.load(f)["path"], HOST)
        self.assertEqual(chromium(app.call("browser:status")["result"])["state"], chromium(result)["state"])


def start_accessibility_bus(session):
    """The accessibility bus on the session's bus; False when it cannot start."""
    if not os.path.exists(BUS_LAUNCHER):
        return False
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=session.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session.processes.append(launcher)
    def up():
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                             env=session.env, capture_output=True, text=True).stdout
        return "boolean true" in out
    try:
        wait_for(up, 15, "the accessibility bus")
        return True
    except AssertionError:
        return False


@requires(os.path.exists(PAGELARK) and os.path.exists(HOST), "pagelark or the browser host is not built")
class FirefoxScreenshotTest(unittest.TestCase):
    def test_extension_gives_the_page(self):
        s, browser, window = open_browser(self, "firefox", "/fox.html")
        app = AppSession.open(self, s)
        s.focus(window)
        s.page_in_front(browser.pid, "/fox.html")
        time.sleep(0.2)
        chapter, _ = app.shoot()
        self.assertEqual(source(chapter), (s.url("/fox.html"), "Vossenpagina"))

    def test_accessibility_fallback_reads_firefox_without_the_extension(self):
        if not FIREFOX:
            missing(self, "firefox-esr is not installed (tools/debian-packages.txt lists it)")
        if not os.path.exists(PAGE_READER):
            missing(self, "pagelark-page-reader is not built (libatspi2.0-dev missing)")
        s = BrowserSession()
        self.addCleanup(s.close)
        if not start_accessibility_bus(s):
            missing(self, "the accessibility bus cannot start here (%s)" % BUS_LAUNCHER)
        s.env.pop("NO_AT_BRIDGE", None)
        s.env["GNOME_ACCESSIBILITY"] = "1"
        # Firefox without the extension: only the accessibility tree tells.
        profile = os.path.join(s.tmp, "firefox-plain")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            f.write('user_pref("browser.shell.checkDefaultBrowser", false);\n'
                    'user_pref("accessibility.force_disabled", -1);\n'
                    'user_pref("browser.aboutwelcome.enabled", false);\n')
        s._launch([FIREFOX, "--no-remote", "--profile", profile, s.url("/fox.html")], "firefox.log")
        window = s.window_named("Vossenpagina")
        s.focus(window)
        reader = lambda: subprocess.run([PAGE_READER], env=s.env, capture_output=True, text=True, timeout=20)
        wait_for(lambda: reader().stdout.startswith(s.url("/fox.html")), 60, "the page in the accessibility tree")

        app = AppSession.open(self, s, settings={"trashOriginals": False, "accessibilityLookup": True})
        s.focus(window)
        wait_for(lambda: reader().stdout.startswith(s.url("/fox.html")), 30, "Firefox in front again")
        chapter, _ = app.shoot()
        self.assertEqual(source(chapter), (s.url("/fox.html"), "Vossenpagina"))


if __name__ == "__main__":
    unittest.main()
