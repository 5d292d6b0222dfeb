"""`cmake --install` of the build, into a staging folder (DESTDIR) as a
package build does it: every file a desktop, a browser and the app itself
look for is where they look, the browsers' host manifests name the
installed host, and the installed app starts with its installed page."""

import json
import os
import subprocess
import unittest

from desktop import BUILD_DIR, DesktopTestCase

PROBE_BODY = r"""
(async () => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  let init = null;
  try {
    init = await window.pagelark.call("init");
  } catch (error) {
    init = { error: error.message };
  }
  report("page", { href: location.href, ready: document.body.classList.contains("ready"),
                   version: init.version ?? null, error: init.error ?? null });
  await window.pagelark.call("app:quit");
})();
"""


def cache_value(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


class DesktopInstall(DesktopTestCase):
    def test_an_installed_copy_is_complete_and_starts_with_its_own_page(self):
        dest = os.path.join(self.tmp, "dest")
        done = subprocess.run(["cmake", "--install", BUILD_DIR], env=dict(os.environ, DESTDIR=dest),
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        prefix = cache_value("CMAKE_INSTALL_PREFIX")
        app_id = cache_value("PAGELARK_APP_ID")
        staged = lambda path: dest + path  # noqa: E731 (absolute paths inside the staging folder)
        host = prefix + "/libexec/pagelark/pagelark-browser-host"

        for path, executable in (
                (prefix + "/bin/pagelark", True),
                (host, True),
                (prefix + "/libexec/pagelark/pagelark-page-reader", True),
                (prefix + "/share/applications/%s.desktop" % app_id, False),
                (prefix + "/share/metainfo/%s.metainfo.xml" % app_id, False),
                (prefix + "/share/icons/hicolor/scalable/apps/%s.svg" % app_id, False),
                (prefix + "/share/pagelark/extension/chromium/manifest.json", False),
                (prefix + "/share/pagelark/extension/firefox/manifest.json", False),
                (prefix + "/share/pagelark/extension/pagelark-firefox.xpi", False),
                ("/usr/share/chromium/extensions/pagelark/manifest.json", False)):
            with self.subTest(path):
                self.assertTrue(os.path.isfile(staged(path)), "not installed")
                self.assertEqual(os.access(staged(path), os.X_OK), executable)

        # Every file of the page, vendored libraries included (the build's
        # web folder is also a CMake binary folder, whose own files are not).
        built_web = os.path.join(BUILD_DIR, "web")
        for folder, subfolders, names in os.walk(built_web):
            subfolders[:] = [d for d in subfolders if d != "CMakeFiles"]
            for name in names:
                if name.endswith(".cmake") or name == "Makefile":
                    continue
                relative = os.path.relpath(os.path.join(folder, name), built_web)
                with self.subTest(relative):
                    self.assertTrue(os.path.isfile(staged(prefix + "/share/pagelark/web/" + relative)))

        # The browsers find the host through manifests that name the
        # installed program and only our extension.
        for path, key, allowed in (
                ("/etc/chromium/native-messaging-hosts/org.pagelark.browser_host.json", "allowed_origins",
                 ["chrome-extension://ppfdcihinnmpjpmjmkjhejnbhinpgpgc/"]),
                ("/usr/lib/mozilla/native-messaging-hosts/org.pagelark.browser_host.json", "allowed_extensions",
                 ["browser-link@pagelark.org"])):
            with self.subTest(path):
                with open(staged(path)) as f:
                    manifest = json.load(f)
                self.assertEqual(manifest["path"], host)
                self.assertEqual(manifest[key], allowed)
                self.assertEqual(manifest["type"], "stdio")

        # Moved out of its prefix (as a staged install is), the app finds its
        # page beside itself, unless a copy is installed at the prefix.
        probe = os.path.join(self.tmp, "probe.js")
        with open(probe, "w") as f:
            f.write(PROBE_BODY)
        app = self.start(probe, program=staged(prefix + "/bin/pagelark"))
        page = app.report("page")
        self.assertTrue(page["ready"], page)
        self.assertIsNone(page["error"], page)
        self.assertTrue(page["version"], page)
        self.assertIn(page["href"], ("file://%s/share/pagelark/web/index.html" % staged(prefix),
                                     "file://%s/share/pagelark/web/index.html" % prefix))
        self.assertEqual(app.wait(), 0)


if __name__ == "__main__":
    unittest.main()
