"""Screenshot capture end to end: pagelark-headless watching a real folder."""

import json
import os
import struct
import time
import unittest
import zlib

from headless import HeadlessTestCase

INVALID_IMAGE = "Kies een geldige PNG- of JPEG-afbeelding."


def png_bytes(width=3, height=2, colour=b"\xff\x00\x00"):
    """A small valid PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + colour * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class CaptureTestCase(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.shots = os.path.join(self.tmp, "shots")
        os.makedirs(self.shots)

    def start_watching(self, *extra):
        app = self.start("--screenshots", self.shots, *extra)
        self.assertEqual(app.ready(), {"ready": True})
        return app

    def stored(self, image):
        with open(os.path.join(self.root, "current", "images", image), "rb") as f:
            return f.read()

    def events(self, app, name):
        return [line for line in app.backlog if line.get("event") == name]

    def settle(self, app):
        """Writes one more screenshot and waits for it, so that anything
        written before it has had its chance to be reported."""
        write(os.path.join(self.shots, "zz-last.png"), png_bytes(colour=b"\x00\x00\xff"))
        shot = app.event("shot:new")
        self.assertEqual(self.stored(shot["payload"]["image"]), png_bytes(colour=b"\x00\x00\xff"))
        # Files written earlier and complete would have been reported by
        # now; give stragglers a moment more.
        time.sleep(1.0)
        app.call("init")


class Capture(CaptureTestCase):
    def test_png_written_in_two_steps_is_reported_once_when_complete(self):
        app = self.start_watching()
        path = os.path.join(self.shots, "Screenshot.png")
        data = png_bytes(40, 30)
        write(path, b"")  # the tool creates the file first ...
        time.sleep(0.6)
        write(path, data)  # ... and writes it later
        shot = app.event("shot:new")
        self.assertEqual(shot["payload"]["url"], None)
        self.assertEqual(shot["payload"]["pageTitle"], None)
        self.assertRegex(shot["payload"]["image"], r"^shot-[0-9A-F-]{36}\.png$")
        self.assertEqual(self.stored(shot["payload"]["image"]), data)
        app.platform("revealWindow")
        # Later changes of the same file are not a new screenshot.
        os.chmod(path, 0o600)
        write(path, data)
        self.settle(app)
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertTrue(os.path.exists(path))
        self.assertEqual(app.close(), 0)

    def test_file_moved_in_from_a_hidden_name_is_reported_under_its_final_name(self):
        app = self.start_watching()
        hidden = os.path.join(self.shots, ".Screenshot-partial.png")
        data = png_bytes(8, 8)
        write(hidden, data[:20])
        with open(hidden, "ab") as f:
            f.write(data[20:])
        os.rename(hidden, os.path.join(self.shots, "Screenshot from today.png"))
        shot = app.event("shot:new")
        self.assertEqual(self.stored(shot["payload"]["image"]), data)
        self.settle(app)
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertEqual(self.events(app, "import:error"), [])
        self.assertEqual(app.close(), 0)

    def test_half_written_files_are_never_imported_whatever_the_writer_does(self):
        # Each writer pauses between its pieces for longer than the size is
        # given to settle, so a file taken at a pause would be imported
        # half-written. Only the whole file may arrive, once.
        pause = 0.4

        def pieces(data, count):
            step = len(data) // count + 1
            return [data[i:i + step] for i in range(0, len(data), step)]

        def close_and_reopen(path, data):
            for piece in pieces(data, 4):
                with open(path, "ab") as f:
                    f.write(piece)
                time.sleep(pause)

        def rename_while_growing(path, data):
            hidden = os.path.join(self.shots, ".tool-partial.png")
            parts = pieces(data, 3)
            with open(hidden, "wb") as f:
                f.write(parts[0])
                f.flush()
                os.rename(hidden, path)
                for part in parts[1:]:
                    time.sleep(pause)
                    f.write(part)
                    f.flush()

        def open_after_the_last_byte(path, data):
            with open(path, "wb") as f:
                for piece in pieces(data, 2):
                    f.write(piece)
                    f.flush()
                    time.sleep(pause)
                time.sleep(pause)

        writers = {"reopened.png": close_and_reopen, "renamed.png": rename_while_growing,
                   "held-open.png": open_after_the_last_byte}
        app = self.start_watching()
        for index, (name, writer) in enumerate(writers.items()):
            data = png_bytes(60 + index, 40, colour=bytes([index * 40, 90, 200]))
            writer(os.path.join(self.shots, name), data)
            shot = app.event("shot:new")
            self.assertEqual(self.stored(shot["payload"]["image"]), data, name)
        self.settle(app)
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertEqual(self.events(app, "import:error"), [])
        self.assertEqual(app.close(), 0)

    def test_present_hidden_and_other_files_are_never_reported(self):
        write(os.path.join(self.shots, "before.png"), png_bytes())
        app = self.start_watching()
        for name in ["c.gif", "d.heic", "noextension", ".hidden.png", ".x.jpg"]:
            write(os.path.join(self.shots, name), png_bytes())
        os.utime(os.path.join(self.shots, "before.png"))  # touched, still old news
        self.settle(app)
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertEqual(self.events(app, "import:error"), [])
        self.assertEqual(app.close(), 0)

    def test_every_qualifying_extension_is_imported_with_its_own(self):
        app = self.start_watching()
        # The store keeps the bytes and takes the kind from the name.
        cases = {"Upper.PNG": (png_bytes(2, 2), ".png"), "b.JPG": (png_bytes(3, 3), ".jpg"),
                 "a.jpeg": (png_bytes(4, 4), ".jpg")}
        for name, (data, _) in cases.items():
            write(os.path.join(self.shots, name), data)
        shots = [app.event("shot:new")["payload"]["image"] for _ in cases]
        by_content = {self.stored(image): image for image in shots}
        for name, (data, extension) in cases.items():
            self.assertTrue(by_content[data].endswith(extension), name)
        self.assertEqual(app.close(), 0)

    def test_png_name_without_an_image_gives_an_import_error_and_no_window(self):
        app = self.start_watching()
        write(os.path.join(self.shots, "notes.png"), b"this is not an image\n")
        error = app.event("import:error")
        self.assertEqual(error["payload"], {"message": INVALID_IMAGE})
        app.call("init")
        self.assertEqual([l for l in app.backlog if l.get("platform") == "revealWindow"], [])
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertEqual(os.listdir(os.path.join(self.root, "current", "images")), [])
        self.assertEqual(app.close(), 0)

    def test_screenshot_folder_without_the_flag_is_the_tools_folder(self):
        spectacle = os.path.join(self.home, "Pictures", "Spectacle")
        os.makedirs(spectacle)
        config = os.path.join(self.home, ".config")
        os.makedirs(config)
        write(os.path.join(config, "spectaclerc"),
              b"[ImageSave]\nimageSaveLocation=file://~/Pictures/Spectacle\n")
        app = self.start()
        app.ready()
        self.assertEqual(app.call("init")["result"]["screenshotDir"], spectacle)
        write(os.path.join(spectacle, "shot.png"), png_bytes())
        self.assertIn("image", app.event("shot:new")["payload"])
        self.assertEqual(app.close(), 0)

    def test_desktop_is_the_fallback_folder(self):
        app = self.start()
        app.ready()
        self.assertEqual(app.call("init")["result"]["screenshotDir"], os.path.join(self.home, "Desktop"))
        self.assertEqual(app.close(), 0)

    def test_folders_chosen_through_the_chooser_are_watched_stored_and_removable(self):
        desktop = os.path.join(self.home, "Desktop")
        own = os.path.join(self.tmp, "own")
        os.makedirs(desktop)
        os.makedirs(own)
        app = self.start()
        app.ready()
        # A cancelled chooser changes nothing.
        app.send({"folder": None})
        status = app.call("desktop:addFolder")["result"]
        self.assertEqual(status["folders"], [{"path": desktop, "state": "watched", "standIn": None}])
        self.assertFalse(status["chosen"])
        # A folder inside the data folder would import the store's own copies.
        app.send({"folder": os.path.join(self.root, "current", "images")})
        refused = app.call("desktop:addFolder")
        self.assertIn("gegevensmap", refused.get("error", ""), refused)
        self.assertEqual(app.call("desktop:status")["result"]["folders"],
                         [{"path": desktop, "state": "watched", "standIn": None}])
        # The first folder of one's own joins the default one.
        app.send({"folder": own})
        status = app.call("desktop:addFolder")["result"]
        self.assertEqual([(f["path"], f["state"]) for f in status["folders"]],
                         [(desktop, "watched"), (own, "watched")])
        with open(os.path.join(self.root, "settings.json")) as f:
            self.assertEqual(json.load(f), {"trashOriginals": False, "screenshotFolders": [desktop, own]})
        write(os.path.join(own, "shot.png"), png_bytes())
        self.assertIn("image", app.event("shot:new")["payload"])

        status = app.call("desktop:removeFolder", desktop)["result"]
        self.assertEqual([f["path"] for f in status["folders"]], [own])
        # Removing the last one brings back the default folder.
        status = app.call("desktop:removeFolder", own)["result"]
        self.assertEqual([f["path"] for f in status["folders"]], [desktop])
        self.assertFalse(status["chosen"])
        with open(os.path.join(self.root, "settings.json")) as f:
            self.assertEqual(json.load(f), {"trashOriginals": False})
        self.assertEqual(app.close(), 0)


class PageLookup(CaptureTestCase):
    def runner(self, body):
        path = os.path.join(self.tmp, "runner")
        write(path, ("#!/bin/sh\n" + body + "\n").encode())
        os.chmod(path, 0o755)
        return path

    def test_page_of_the_front_browser_comes_with_the_shot_and_the_loop_stays_free(self):
        started = os.path.join(self.tmp, "started")
        release = os.path.join(self.tmp, "release")
        runner = self.runner(
            "[ \"$1\" = -e ] || exit 3\n"
            "touch '%s'\n"
            "while [ ! -e '%s' ]; do sleep 0.05; done\n"
            "printf 'https://example.org/docs\\nRelease notes\\nVersion 2\\n'" % (started, release))
        app = self.start_watching("--script-runner", runner)
        app.send({"frontmost": "com.brave.Browser"})
        app.call("init")  # the frontmost line has been read
        data = png_bytes()
        write(os.path.join(self.shots, "page.png"), data)
        deadline = time.monotonic() + 20
        while not os.path.exists(started):
            self.assertLess(time.monotonic(), deadline, "the script runner was never started")
            time.sleep(0.02)
        # The lookup is held up; bridge calls are answered meanwhile.
        for _ in range(3):
            self.assertIn("result", app.call("init", timeout=10))
        self.assertEqual(self.events(app, "shot:new"), [])
        write(release, b"")
        shot = app.event("shot:new")
        self.assertEqual(shot["payload"]["url"], "https://example.org/docs")
        self.assertEqual(shot["payload"]["pageTitle"], "Release notes Version 2")
        self.assertEqual(self.stored(shot["payload"]["image"]), data)
        self.assertEqual(app.close(), 0)

    def test_application_that_is_no_browser_is_not_asked(self):
        ran = os.path.join(self.tmp, "ran")
        runner = self.runner("touch '%s'\nprintf 'https://example.org/\\nx\\n'" % ran)
        app = self.start_watching("--script-runner", runner)
        app.send({"frontmost": "org.gnome.TextEditor"})
        app.call("init")
        write(os.path.join(self.shots, "editor.png"), png_bytes())
        shot = app.event("shot:new")
        self.assertEqual((shot["payload"]["url"], shot["payload"]["pageTitle"]), (None, None))
        self.assertFalse(os.path.exists(ran))
        self.assertEqual(app.close(), 0)


class TrashOriginals(CaptureTestCase):
    def trash_files(self):
        folder = os.path.join(self.home, ".local", "share", "Trash", "files")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def save(self, app, *images):
        chapters = [{"id": "c%d" % i, "html": "", "md": "", "image": image} for i, image in enumerate(images)]
        self.assertEqual(app.call("doc:save", {"created": 1.0, "chapters": chapters}), {"id": app.next_id - 1,
                                                                                         "result": True})

    def capture(self, app, name, data):
        write(os.path.join(self.shots, name), data)
        return app.event("shot:new")["payload"]["image"]

    def test_originals_go_to_the_trash_at_the_first_save_that_holds_them(self):
        app = self.start_watching()
        self.assertEqual(app.call("settings:set", {"trashOriginals": True})["result"]["trashOriginals"], True)
        a = self.capture(app, "a.png", png_bytes(2, 2))
        b = self.capture(app, "b.png", png_bytes(3, 3))
        c = self.capture(app, "c.png", png_bytes(4, 4))
        # Imported but not yet saved: nothing moves.
        self.assertEqual(sorted(os.listdir(self.shots)), ["a.png", "b.png", "c.png"])
        self.save(app)
        self.save(app, a)
        self.assertEqual(sorted(os.listdir(self.shots)), ["b.png", "c.png"])
        self.assertEqual(self.trash_files(), ["a.png"])
        # b is edited after its import; it stays, and later saves leave it.
        path = os.path.join(self.shots, "b.png")
        info = os.stat(path)
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns + 1))
        self.save(app, a, b, c)
        self.assertEqual(sorted(os.listdir(self.shots)), ["b.png"])
        self.assertEqual(self.trash_files(), ["a.png", "c.png"])
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns))
        self.save(app, a, b, c)
        self.assertEqual(sorted(os.listdir(self.shots)), ["b.png"])
        self.assertEqual(app.close(), 0)

    def test_originals_stay_when_the_setting_was_off_at_import(self):
        app = self.start_watching()
        a = self.capture(app, "a.png", png_bytes())
        app.call("settings:set", {"trashOriginals": True})
        self.save(app, a)
        self.assertEqual(os.listdir(self.shots), ["a.png"])
        self.assertEqual(self.trash_files(), [])
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
