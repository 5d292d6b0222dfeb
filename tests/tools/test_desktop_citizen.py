"""The desktop app as a desktop citizen: the screenshot folders it watches,
the login entry, the remembered window place and control from the command
line, with the real pagelark under X."""

import json
import os
import select
import shlex
import shutil
import subprocess
import time
import unittest

from desktop import PAGELARK, DesktopTestCase, png_bytes, visible_windows, window_geometry, xdotool


class DesktopCitizen(DesktopTestCase):
    def test_a_screenshots_folder_made_after_the_start_is_watched(self):
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pictures"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n')
        os.makedirs(os.path.join(self.home, "Desktop"))
        app = self.start(self.write_probe(images=[], foreign="", quit=False, calls=[["desktop:status"]]))
        self.assertEqual(app.report("init")["result"]["screenshotDir"], os.path.join(self.home, "Desktop"))
        awaited = os.path.join(self.home, "Pictures", "Screenshots")
        status = app.report("call")["result"]
        self.assertEqual(status["folders"], [{"path": awaited, "state": "missing",
                                              "standIn": os.path.join(self.home, "Desktop")}])
        app.report("ready")

        # As GNOME does with the first screenshot: both levels made at once,
        # and the screenshot saved into the new folder right away.
        os.makedirs(awaited)
        with open(os.path.join(awaited, "Schermafbeelding.png"), "wb") as f:
            f.write(png_bytes(14, 9))
        self.wait_until(lambda: self.chapters(), "the first screenshot in the new folder did not become a chapter")
        [chapter] = self.chapters()
        with open(os.path.join(self.store, "current", "images", chapter["image"]), "rb") as f:
            self.assertEqual(f.read(), png_bytes(14, 9))
        self.quit(app)

    def test_a_folder_chosen_in_the_settings_is_watched_after_a_restart(self):
        desktop_dir = os.path.join(self.home, "Desktop")
        chosen = os.path.join(self.home, "Eigen map")
        os.makedirs(desktop_dir)
        os.makedirs(chosen)
        app = self.start(self.write_probe(images=[], foreign="", quit=False, calls=[["desktop:addFolder"]]))
        app.report("init")
        # The real GTK folder chooser.
        self.choose_in_file_dialog(app, "^Map met schermafbeeldingen kiezen", chosen)
        status = app.report("call")["result"]
        self.assertEqual([(f["path"], f["state"]) for f in status["folders"]],
                         [(desktop_dir, "watched"), (chosen, "watched")])
        with open(os.path.join(self.store, "settings.json")) as f:
            self.assertEqual(json.load(f)["screenshotFolders"], [desktop_dir, chosen])
        self.quit(app)

        again = self.start(self.write_probe(images=[], foreign="", quit=False, calls=[["desktop:status"]]))
        again.report("ready")
        with open(os.path.join(chosen, "Flameshot.png"), "wb") as f:
            f.write(png_bytes(6, 5))
        self.wait_until(lambda: self.chapters(), "a screenshot in the chosen folder did not become a chapter")
        self.quit(again)

    @unittest.skipUnless(shutil.which("desktop-file-validate"), "desktop-file-utils is not installed")
    def test_the_login_entry_follows_the_setting_and_starts_the_app_hidden(self):
        autostart = os.path.join(self.home, ".config", "autostart")
        app = self.start(self.write_probe(images=[], foreign="", quit=True,
                                          calls=[["desktop:startAtLogin", True]]))
        call = app.report("call")
        self.assertTrue(call["result"]["startAtLogin"], call)
        self.assertEqual(app.wait(), 0)
        entries = [n for n in os.listdir(autostart) if n.endswith(".desktop")]
        self.assertEqual(len(entries), 1, entries)
        entry = os.path.join(autostart, entries[0])
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        with open(entry) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        command = shlex.split(fields["Exec"])
        self.assertEqual(command, [os.path.realpath(PAGELARK), "--hidden"])

        # What the desktop runs at login: the app, without its window, until
        # it is asked for it.
        login = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_until(lambda: xdotool("search", "--pid", str(login.pid), "--name", "^Pagelark$").stdout,
                            "the app started at login made no window")
            time.sleep(1)
            self.assertEqual(visible_windows(pid=login.pid), [])
            self.assertEqual(subprocess.run([PAGELARK, "--show"], env=self.env, timeout=30).returncode, 0)
            self.wait_until(lambda: visible_windows(pid=login.pid), "--show did not show the window")
            xdotool("windowfocus", "--sync", visible_windows(pid=login.pid)[0])
            xdotool("key", "ctrl+q")
            self.assertEqual(login.wait(30), 0)
        finally:
            if login.poll() is None:
                login.kill()
                login.wait()

        off = self.start(self.write_probe(images=[], foreign="", quit=True, calls=[["desktop:startAtLogin", False]]))
        self.assertFalse(off.report("call")["result"]["startAtLogin"])
        self.assertEqual(off.wait(), 0)
        self.assertFalse(os.path.exists(entry), "switching the setting off did not remove the entry")

    def test_the_window_comes_back_where_it_was_left(self):
        app = self.start()
        window = self.shown_window(app, "no window")
        xdotool("windowsize", "--sync", window, "360", "480")
        xdotool("windowmove", "--sync", window, "200", "150")
        self.wait_until(lambda: window_geometry(window) == (200, 150, 360, 480), "the window did not move")
        time.sleep(1)
        self.quit(app)

        again = self.start()
        window = self.shown_window(again, "no window after the restart")
        self.wait_until(lambda: window_geometry(window) == (200, 150, 360, 480),
                        "the window is at %r, not where it was left" % (window_geometry(window),), timeout=10)

        # A place off the screen comes back inside the work area.
        xdotool("windowmove", "--sync", window, "1800", "900")
        time.sleep(1)
        self.quit(again)
        third = self.start()
        window = self.shown_window(third, "no window after the second restart")
        width, height = (int(v) for v in xdotool("getdisplaygeometry").stdout.split())
        self.wait_until(lambda: window_geometry(window) == (width - 360, height - 480, 360, 480),
                        "the window was not kept on the screen: %r" % (window_geometry(window),), timeout=10)
        self.quit(third)

    def test_the_command_line_hides_and_shows_the_running_window(self):
        app = self.start()
        # --toggle hides only a window that has the focus (one behind others
        # comes to the front), so the window first takes the focus.
        self.focused_window(app, "no window")
        for option, visible in (("--toggle", False), ("--toggle", True), ("--hide", False), ("--hide", False),
                                ("--show", True)):
            control = subprocess.run([PAGELARK, option], env=self.env, capture_output=True, timeout=30)
            self.assertEqual(control.returncode, 0, control)
            self.wait_until(lambda: bool(visible_windows(pid=app.proc.pid)) == visible,
                            "after %s the window is not %s" % (option, "shown" if visible else "hidden"))
        self.assertIsNone(app.proc.poll())
        self.quit(app)

    def test_schermafbeelding_maken_without_a_screenshot_portal_says_so_and_brings_the_window_back(self):
        # This session bus starts no services: no portal answers.
        app = self.start(self.write_probe(images=[], foreign="", quit=False, calls=[["desktop:takeScreenshot"]]))
        answer = app.report("call")
        self.assertIn("Schermafbeelding maken lukt hier niet", answer.get("error", ""), answer)
        app.report("ready")
        self.focused_window(app, "the window did not come back")
        self.assertEqual(self.chapters(), [])
        self.quit(app)

    def test_under_wayland_the_settings_say_how_to_bind_the_hot_key(self):
        # A Wayland session (on XWayland here): no key grab for the whole
        # desktop, and no GlobalShortcuts portal on this bus, which is no error.
        self.env["WAYLAND_DISPLAY"] = "wayland-pagelark-test"
        app = self.start(self.write_probe(images=[], foreign="", quit=False, calls=[["desktop:status"]]))
        status = app.report("call")["result"]
        self.assertFalse(status["hotKey"])
        self.assertIn("pagelark --toggle", status["hotKeyNote"])
        app.report("ready")
        self.focused_window(app, "no window")
        control = subprocess.run([PAGELARK, "--toggle"], env=self.env, capture_output=True, timeout=30)
        self.assertEqual(control.returncode, 0, control)
        self.wait_until(lambda: not visible_windows(pid=app.proc.pid), "--toggle did not hide the window")
        subprocess.run([PAGELARK, "--show"], env=self.env, timeout=30)
        self.wait_until(lambda: visible_windows(pid=app.proc.pid), "--show did not show the window")
        self.quit(app)

    @unittest.skipUnless(os.path.exists("/usr/bin/python3") and subprocess.run(
        ["/usr/bin/python3", "-c", "import gi"], capture_output=True).returncode == 0, "python3-gi is missing")
    def test_under_wayland_the_shortcuts_portal_binds_the_toggle(self):
        portal = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                     "fake_shortcuts_portal.py")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        def line(timeout=30):
            ready, _, _ = select.select([portal.stdout], [], [], timeout)
            self.assertTrue(ready, "the portal said nothing")
            return portal.stdout.readline().split()

        try:
            self.assertEqual(line(), ["ready"])
            self.env["WAYLAND_DISPLAY"] = "wayland-pagelark-test"
            app = self.start()
            self.assertEqual(line(), ["bound", "toggle", "SHIFT+ALT+n"])
            self.wait_until(lambda: visible_windows(pid=app.proc.pid), "no window")
            for visible in (False, True):
                portal.stdin.write("press toggle\n")
                portal.stdin.flush()
                self.wait_until(lambda: bool(visible_windows(pid=app.proc.pid)) == visible,
                                "the portal's shortcut did not %s the window" % ("show" if visible else "hide"))
            self.quit(app)
        finally:
            portal.stdin.close()
            portal.wait(10)
            portal.stdout.close()
