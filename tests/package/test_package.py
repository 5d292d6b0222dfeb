"""The Debian packages as a user gets them, built by `tools/setup.sh package`
into PAGELARK_DEB_DIR: lintian finds nothing that is not overridden with a
reason, the menu entry and the AppStream file validate, each package holds
exactly the files listed beside this test, and on this machine the package
installs with apt, starts from its menu entry, lets Debian's Chromium start
its browser host through the installed extension and host manifest, turns a
screenshot into a chapter, upgrades keeping the user's notes and purges without a trace,
leaving the notes alone. Installing needs root (or sudo) and an X display;
a machine that already has Pagelark installed is left as it is."""

import glob
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from desktop import png_bytes, saved_chapters, start_session_bus, write_probe  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
DEB_DIR = os.environ.get("PAGELARK_DEB_DIR", os.path.join(SOURCE_DIR, "build-deb"))
PACKAGES = ("pagelark", "pagelark-headless")
APP_ID = "org.pagelark.Pagelark"

# Runs in the installed app's page: reports what "init" answers, then waits
# (at most a minute) until the document has a chapter, the screenshot the
# test puts into the watched folder, reports it with what the page shows,
# and ends the app.
PROBE_BODY = r"""
(async () => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const pause = () => new Promise((r) => setTimeout(r, 50));
  try {
    for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) await pause();
    const init = await window.pagelark.call("init");
    report("init", { href: location.href, version: init.version, screenshotDir: init.screenshotDir,
                     chapters: init.doc.chapters });
    let doc = init.doc;
    for (let i = 0; i < 1200 && doc.chapters.length === 0; i++) {
      await pause();
      doc = (await window.pagelark.call("init")).doc;
    }
    for (let i = 0; i < 200 && !document.querySelector(".chapter img[src]"); i++) await pause();
    report("chapters", { chapters: doc.chapters, shown: document.querySelectorAll(".chapter img[src]").length });
  } catch (error) {
    report("probeError", { message: String(error) });
  }
  await window.pagelark.call("app:quit");
})();
"""


def run(*command, root=False, check=True, timeout=600, env=None):
    if root and os.geteuid() != 0:
        command = ("sudo", "-E") + command
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive", **(env or {})))
    if check and done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode, done.stdout[-4000:],
                                                          done.stderr[-4000:]))
    return done


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project(Pagelark VERSION "):
                return line.split()[2]
    raise AssertionError("no project version in CMakeLists.txt")


def deb(package):
    [path] = glob.glob(os.path.join(DEB_DIR, "%s_*_*.deb" % package))
    return path


def contents(path):
    """The files and links a .deb installs, as absolute paths; and its folders."""
    files, folders = [], []
    for line in run("dpkg-deb", "--contents", path).stdout.splitlines():
        mode, name = line.split()[0], line.split(None, 5)[5].split(" -> ")[0]
        name = name[1:].rstrip("/") or "/"
        (folders if mode.startswith("d") else files).append(name)
    return sorted(files), sorted(folders)


def expected_contents(package):
    with open(os.path.join(HERE, package + ".contents")) as f:
        return sorted(line.strip() for line in f if line.strip() and not line.startswith("#"))


class PackageContents(unittest.TestCase):
    def test_lintian_finds_nothing_without_a_reason(self):
        [changes] = glob.glob(os.path.join(DEB_DIR, "pagelark_*.changes"))
        # Warnings fail too: each one that stays is overridden, with its
        # reason, in debian/<package>.lintian-overrides.
        done = run("lintian", "--fail-on", "error,warning", "--show-overrides", changes, check=False)
        print(done.stdout, end="", file=sys.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_each_package_holds_exactly_its_listed_files(self):
        for package in PACKAGES:
            with self.subTest(package):
                self.assertEqual(contents(deb(package))[0], expected_contents(package))

    def test_version_is_the_projects(self):
        for package in PACKAGES:
            with self.subTest(package):
                self.assertEqual(run("dpkg-deb", "--field", deb(package), "Version").stdout.strip(),
                                 project_version())

    def test_menu_entry_and_appstream_file_validate(self):
        root = tempfile.mkdtemp(prefix="pagelark-deb-")
        try:
            run("dpkg-deb", "--extract", deb("pagelark"), root)
            run("desktop-file-validate", os.path.join(root, "usr/share/applications", APP_ID + ".desktop"))
            metainfo = os.path.join(root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
            run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
            with open(metainfo) as f:
                text = f.read()
            self.assertIn('<release version="%s"' % project_version(), text)
            self.assertIn("<screenshot ", text)
        finally:
            shutil.rmtree(root)


def installed(package):
    done = run("dpkg-query", "--show", "--showformat=${db:Status-Status}", package, check=False)
    return done.returncode == 0 and done.stdout.strip() not in ("", "not-installed")


INSTALLED_HOST = "/usr/libexec/pagelark/pagelark-browser-host"


def processes_of(program):
    """The process ids running `program`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink("/proc/%s/exe" % entry) == program:
                found.append(int(entry))
        except OSError:
            pass
    return found


def descends_from(pid, ancestor):
    while pid > 1:
        if pid == ancestor:
            return True
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            return False
    return False


class User:
    """A fresh HOME with its XDG folders and a private session bus."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="pagelark-user-")
        home = os.path.join(self.tmp, "home")
        self.desktop = os.path.join(home, "Desktop")
        self.store = os.path.join(home, ".local", "share", "Pagelark Native")
        for folder in (self.desktop, os.path.join(home, ".local", "share"), os.path.join(home, ".config"),
                       os.path.join(self.tmp, "run")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.tmp, "run"), 0o700)
        self.bus, address = start_session_bus(self.tmp)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                        XDG_RUNTIME_DIR=os.path.join(self.tmp, "run"), DBUS_SESSION_BUS_ADDRESS=address,
                        GDK_BACKEND="x11", GTK_USE_PORTAL="0", NO_AT_BRIDGE="1",
                        PAGELARK_TEST_SCRIPT=write_probe(os.path.join(self.tmp, "probe.js"), {}, PROBE_BODY))
        self.env.pop("XDG_DATA_DIRS", None)

    def launch(self):
        """Starts Pagelark from its menu entry, as a desktop's menu does, and
        returns the probe's reports as a queue (None once the app's output ends)."""
        launcher = subprocess.Popen(["gtk-launch", APP_ID], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    env=self.env)
        reports, output = queue.Queue(), []

        def read():
            for raw in launcher.stdout:
                line = raw.decode(errors="replace")
                output.append(line)
                marker = line.find("PAGELARK-TEST ")
                if marker >= 0:
                    reports.put(json.loads(line[marker + len("PAGELARK-TEST "):]))
            reports.put(None)
        threading.Thread(target=read, daemon=True).start()
        self.output = output
        return launcher, reports

    def close(self):
        self.bus.terminate()
        self.bus.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


@unittest.skipUnless(os.environ.get("DISPLAY"), "no X display")
class PackageLifecycle(unittest.TestCase):
    def setUp(self):
        if any(installed(p) for p in PACKAGES):
            self.skipTest("Pagelark is installed on this machine already; it is left alone")
        if os.geteuid() != 0 and shutil.which("sudo") is None:
            self.skipTest("installing needs root or sudo")

    def report(self, reports, step, user, timeout=90):
        deadline = time.monotonic() + timeout
        while True:
            try:
                item = reports.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                item = None
            if item is None:
                self.fail("no %r report; output:\n%s" % (step, "".join(user.output[-30:])))
            if item.get("step") == "probeError":
                self.fail("probe failed: %r" % item)
            if item.get("step") == step:
                return item

    def assert_the_browser_starts_the_installed_host(self, user):
        """Debian's chromium launcher loads the extensions installed in
        /usr/share/chromium/extensions; the installed extension then starts
        the installed host through the system's host manifest. A profile of
        its own keeps any per-user manifest out of it."""
        profile = tempfile.mkdtemp(prefix="chromium-", dir=user.tmp)
        browser = subprocess.Popen(["/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                                    "--user-data-dir=" + profile, "about:blank"],
                                   env=user.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)

        def stop():
            try:
                os.killpg(browser.pid, 9)
            except ProcessLookupError:
                pass
            browser.wait(30)
        self.addCleanup(stop)
        deadline = time.monotonic() + 90
        while not any(descends_from(pid, browser.pid) for pid in processes_of(INSTALLED_HOST)):
            self.assertLess(time.monotonic(), deadline, "the browser never started the installed host")
            self.assertIsNone(browser.poll(), "the browser ended")
            time.sleep(0.1)
        stop()

    def test_install_start_upgrade_and_purge(self):
        debs = [deb(p) for p in PACKAGES]
        files = {p: expected_contents(p) for p in PACKAGES}
        folders_before = {f for p in PACKAGES for f in contents(deb(p))[1] if os.path.isdir(f)}
        # What apt brings in besides the packages goes again at the end.
        simulated = run("apt-get", "install", "--simulate", *debs, root=True).stdout
        pulled = [line.split()[1] for line in simulated.splitlines() if line.startswith("Inst ")]
        extra = [p for p in pulled if p not in PACKAGES]
        user = User()
        self.addCleanup(user.close)
        self.addCleanup(lambda: run("apt-get", "purge", "--yes", *[p for p in PACKAGES + tuple(extra)
                                                                  if installed(p)], root=True, check=False))

        run("apt-get", "install", "--yes", *debs, root=True)
        for package in PACKAGES:
            for path in files[package]:
                with self.subTest(package=package, path=path):
                    self.assertTrue(os.path.lexists(path), "not installed")

        # From the menu entry, the installed page answers with the project's
        # version, and a screenshot saved into the watched folder becomes a
        # chapter that the window shows.
        launcher, reports = user.launch()
        init = self.report(reports, "init", user)
        self.assertEqual(init["href"], "file:///usr/share/pagelark/web/index.html")
        self.assertEqual(init["version"], project_version())
        self.assertEqual(init["screenshotDir"], user.desktop)
        self.assert_the_browser_starts_the_installed_host(user)
        with open(os.path.join(user.desktop, "Schermafbeelding.png"), "wb") as f:
            f.write(png_bytes(40, 30))
        shown = self.report(reports, "chapters", user)
        self.assertEqual(len(shown["chapters"]), 1, shown)
        self.assertEqual(shown["shown"], 1, shown)
        self.assertIsNone(reports.get(timeout=60), "the app did not end")
        launcher.wait(30)
        launcher.stdout.close()
        notes = os.path.join(user.store, "current", "doc.json")
        with open(notes, "rb") as f:
            saved = f.read()
        self.assertEqual(len(saved_chapters(user.store)), 1)

        # A newer build over it: the same files, and the user's chapter.
        newer = os.path.join(user.tmp, "newer")
        os.makedirs(newer)
        for path in debs:
            unpacked = os.path.join(newer, os.path.basename(path) + ".d")
            version = run("dpkg-deb", "--field", path, "Version").stdout.strip()
            run("fakeroot", "sh", "-c", 'dpkg-deb -R "$0" "$1" && sed -i "s/^Version: .*/Version: $2/" "$1/DEBIAN/control"'
                ' && dpkg-deb -Zgzip -b "$1" "$3" >/dev/null', path, unpacked, version + "+1",
                os.path.join(newer, os.path.basename(path)))
        run("apt-get", "install", "--yes", *glob.glob(os.path.join(newer, "*.deb")), root=True)
        for package in PACKAGES:
            self.assertEqual(run("dpkg-query", "--show", "--showformat=${Version}", package).stdout,
                             project_version() + "+1")
            for path in files[package]:
                with self.subTest(package=package, path=path):
                    self.assertTrue(os.path.lexists(path), "gone after the upgrade")
        launcher, reports = user.launch()
        again = self.report(reports, "init", user)
        self.assertEqual([c["id"] for c in again["chapters"]], [c["id"] for c in shown["chapters"]])
        self.assertEqual(self.report(reports, "chapters", user)["shown"], 1)
        self.assertIsNone(reports.get(timeout=60), "the app did not end")
        launcher.wait(30)
        launcher.stdout.close()
        with open(notes, "rb") as f:
            saved = f.read()

        # Purged, nothing of the packages is left, and the notes are untouched.
        run("apt-get", "purge", "--yes", *PACKAGES, *extra, root=True)
        for package in PACKAGES:
            self.assertFalse(installed(package), package)
            for path in files[package]:
                with self.subTest(package=package, path=path):
                    self.assertFalse(os.path.lexists(path), "left behind")
        for folder in sorted({f for p in PACKAGES for f in contents(deb(p))[1]} - folders_before):
            with self.subTest(folder=folder):
                self.assertFalse(os.path.lexists(folder), "left behind")
        with open(notes, "rb") as f:
            self.assertEqual(f.read(), saved)


if __name__ == "__main__":
    unittest.main()
