"""The desktop app end to end: the real pagelark under X with its web view."""

import functools
import http.server
import json
import os
import re
import struct
import subprocess
import threading
import uuid

from desktop import DesktopTestCase, close_window, png_bytes, visible_windows, window_geometry, xdotool

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class DesktopApp(DesktopTestCase):
    def put_document(self, chapters, images):
        super().put_document(chapters, images, created=1700000000000.5)

    def test_page_bridge_image_scheme_and_window(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        self.put_document(
            [{"id": "C1", "html": "", "md": "", "image": shot, "url": "https://example.org/", "pageTitle": "Voorbeeld"}],
            {shot: png_bytes(37, 23), "Plain Name.JPG": b"not really an image", "notes.png": png_bytes(5, 4)},
        )
        with open(os.path.join(self.store, "current", "images", "notes.txt"), "wb") as f:
            f.write(png_bytes(5, 4))
        site = os.path.join(self.tmp, "site")
        os.makedirs(site)
        with open(os.path.join(site, "other.html"), "w") as f:
            f.write("<!doctype html><title>Elders</title><p>elders</p>")
        foreign = self.serve(site) + "/other.html"
        images = [
            "pagelark-image://local/" + shot,
            "pagelark-image://elsewhere/a/b/" + shot + "?v=1#x",
            "pagelark-image://local/notes%2Epng",
            "pagelark-image://local/notes.txt",
            "pagelark-image://local/missing.png",
            "pagelark-image://local",
        ]
        app = self.start(self.write_probe(images=images, foreign=foreign, quit=False,
                                             media=True, calls=[["image:copy", shot], ["image:copy", "Plain Name.JPG"], ["speech:status"]]))

        init = app.report("init")
        self.assertNotIn("error", init)
        result = init["result"]
        self.assertEqual(result["imageBase"], "pagelark-image://local/")
        self.assertIsNone(result["buildDate"])
        self.assertEqual([c["image"] for c in result["doc"]["chapters"]], [shot])
        self.assertEqual(result["settings"], {"trashOriginals": False})

        # The page shows the chapter's image through the scheme, asked at the
        # column's width (a picture narrower than that comes as it is).
        shown = app.report("chapterImage")
        self.assertRegex(shown.get("src", ""), "^" + re.escape("pagelark-image://local/" + shot) + r"\?w=[1-9][0-9]*$")
        self.assertEqual((shown.get("width"), shown.get("height")), (37, 23))

        expected = {
            images[0]: (37, 23),
            images[1]: (37, 23),  # another host, more segments, a query and a fragment
            images[2]: (5, 4),  # percent-encoded
            images[3]: None,  # the store refuses the name
            images[4]: None,  # no such file
            images[5]: None,  # no path
        }
        for _ in images:
            loaded = app.report("image")
            want = expected[loaded["src"]]
            got = (loaded["width"], loaded["height"]) if "width" in loaded else None
            self.assertEqual(got, want, loaded["src"])
        # The microphone is ours for dictation; the camera is not.
        media = app.report("media")
        self.assertEqual(media["microphone"], {"granted": True})
        self.assertEqual(media["camera"], {"denied": "NotAllowedError"})
        # An image goes on the clipboard; a file that is no image leaves the
        # clipboard as it was.
        self.assertEqual(app.report("call"), {"step": "call", "method": "image:copy", "result": {"ok": True}})
        self.assertEqual(app.report("call"), {"step": "call", "method": "image:copy", "result": {"ok": False}})
        # A method that answers later, from the speech service's worker.
        status = app.report("call")
        self.assertEqual(status["method"], "speech:status")
        flags = {key: status["result"].get(key) for key in ("binary", "model", "downloading")}
        self.assertTrue(all(isinstance(v, bool) for v in flags.values()), status)
        targets = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], capture_output=True,
                                 text=True, timeout=30).stdout.split()
        self.assertIn("image/png", targets)
        pasted = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                                timeout=30).stdout
        self.assertEqual(pasted[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", pasted[16:24]), (37, 23))
        app.report("ready")

        # The window: top right of the work area, by the size rule.
        window = visible_windows(pid=app.proc.pid)
        self.assertEqual(len(window), 1)
        root = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
        has_workarea = "_NET_WORKAREA(" in subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True,
                                                          text=True).stdout
        if not has_workarea:
            width, height = int(root[0]), int(root[1])
            frame_w = round(min(max(width * 0.23, 300), 420))
            frame_h = round(min(max(height * 0.7, 400), 660))
            self.assertEqual(window_geometry(window[0]), (width - frame_w - 12, 12, frame_w, frame_h))
            x, y = width - frame_w - 12, 12

            # The top strip moves the window; the bottom edge resizes it, down
            # to the minimum height.
            xdotool("mousemove", str(x + frame_w // 2), str(y + 4), "mousedown", "1", "sleep", "0.2",
                    "mousemove", str(x + frame_w // 2 - 50), str(y + 60), "sleep", "0.2",
                    "mousemove", str(x + frame_w // 2 - 100), str(y + 104), "sleep", "0.2", "mouseup", "1")
            self.wait_until(lambda: window_geometry(window[0])[:2] == (x - 100, y + 100), "the strip did not move it")
            x, y = x - 100, y + 100
            xdotool("mousemove", str(x + frame_w // 2), str(y + frame_h - 2), "mousedown", "1", "sleep", "0.2",
                    "mousemove", str(x + frame_w // 2), str(y + 300), "sleep", "0.2",
                    "mousemove", str(x + frame_w // 2), str(y + 10), "sleep", "0.2", "mouseup", "1")
            self.wait_until(lambda: window_geometry(window[0]) == (x, y, frame_w, 250), "the edge did not resize it")
            # The left edge resizes it with its right edge kept where it is:
            # the pointer goes 60 px to the left, and so does the edge.
            xdotool("mousemove", str(x + 2), str(y + 150), "mousedown", "1", "sleep", "0.2",
                    "mousemove", str(x - 28), str(y + 150), "sleep", "0.2",
                    "mousemove", str(x - 58), str(y + 150), "sleep", "0.2", "mouseup", "1")
            self.wait_until(lambda: window_geometry(window[0]) == (x - 60, y, frame_w + 60, 250),
                            "the left edge did not resize it: %r" % (window_geometry(window[0]),))

        # A page of another site in the view gets neither the bridge nor the
        # microphone.
        self.assertEqual(app.report("foreign"), {"step": "foreign", "error": "Invalid request",
                                                 "microphone": {"denied": "NotAllowedError"}})

        # The hot key hides the focused window and shows it again.
        xdotool("windowfocus", "--sync", window[0])
        xdotool("key", "shift+alt+n")
        self.wait_until(lambda: not visible_windows(pid=app.proc.pid), "the hot key did not hide the window")
        xdotool("key", "shift+alt+n")
        self.wait_until(lambda: visible_windows(pid=app.proc.pid), "the hot key did not show the window")

        # A second start shows the running window and ends at once.
        xdotool("key", "shift+alt+n")
        self.wait_until(lambda: not visible_windows(pid=app.proc.pid), "the hot key did not hide the window")
        second = self.start()
        self.assertEqual(second.wait(), 0)
        self.wait_until(lambda: visible_windows(pid=app.proc.pid), "a second start did not show the window")
        self.assertIsNone(app.proc.poll())

        # Ctrl+Q ("Stop Pagelark") ends the app cleanly.
        self.quit(app)

    def test_closing_the_window_only_hides_it_and_hide_starts_nothing(self):
        # With no app running there is no window to hide: --hide ends at once
        # and starts no app (which would make its data folder).
        hide = self.start(args=["--hide"])
        self.assertEqual(hide.wait(), 0)
        self.assertFalse(os.path.exists(self.store), "--hide started the app")

        app = self.start(self.write_probe(images=[], foreign="", quit=False))
        app.report("init")
        close_window(self.shown_window(app))
        self.wait_until(lambda: not visible_windows(pid=app.proc.pid), "closing did not hide the window")
        self.assertIsNone(app.proc.poll(), "closing the window ended the app")
        show = self.start(args=["--show"])
        self.assertEqual(show.wait(), 0)
        self.wait_until(lambda: visible_windows(pid=app.proc.pid), "--show did not show the closed window again")
        self.assertIsNone(app.proc.poll())
        self.quit(app)

    def test_new_shots_become_saved_chapters_and_app_quit_ends_the_app(self):
        first, second = ("shot-%s.png" % str(uuid.uuid4()).upper() for _ in range(2))
        self.put_document([], {first: png_bytes(8, 8), second: png_bytes(9, 9)})
        shots = [{"image": first, "url": "https://example.org/a", "pageTitle": "Pagina A"},
                 {"image": second, "url": None, "pageTitle": None}]
        app = self.start(self.write_probe(images=[], foreign="", quit=True, shots=shots))
        self.assertIn("result", app.report("init"))

        saved = app.report("saved")["doc"]
        self.assertIsNotNone(saved, "the page did not save the new chapters")
        with open(os.path.join(self.store, "current", "doc.json")) as f:
            on_disk = json.load(f)
        self.assertEqual(on_disk["created"], 1700000000000.5)
        chapters = on_disk["chapters"]
        self.assertEqual([c["image"] for c in chapters], [first, second])
        for chapter in chapters:
            self.assertEqual((chapter["html"], chapter["md"]), ("", ""))
            self.assertRegex(chapter["id"], r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
        self.assertEqual((chapters[0]["url"], chapters[0]["pageTitle"]), ("https://example.org/a", "Pagina A"))
        self.assertNotIn("url", chapters[1])
        self.assertNotIn("pageTitle", chapters[1])

        self.assertEqual(app.report("quit"), {"step": "quit", "result": True})
        self.assertEqual(app.wait(), 0)

    def test_a_screenshot_saved_into_the_watched_folder_becomes_a_chapter(self):
        desktop_dir = os.path.join(self.home, "Desktop")
        os.makedirs(desktop_dir)
        app = self.start(self.write_probe(images=[], foreign="", quit=False))
        init = app.report("init")["result"]
        # No screenshot tool is configured in the fresh home: the Desktop it is.
        self.assertEqual(init["screenshotDir"], desktop_dir)
        with open(os.path.join(desktop_dir, "Schermafbeelding.png"), "wb") as f:
            f.write(png_bytes(12, 7))

        self.wait_until(self.chapters, "the screenshot did not become a saved chapter")
        [chapter] = self.chapters()
        self.assertRegex(chapter["image"], r"^shot-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.png$")
        with open(os.path.join(self.store, "current", "images", chapter["image"]), "rb") as f:
            self.assertEqual(f.read(), png_bytes(12, 7))

        self.quit(app)

    def test_unreadable_document_is_reported_and_left_alone(self):
        doc = os.path.join(self.store, "current", "doc.json")
        os.makedirs(os.path.dirname(doc))
        with open(doc, "wb") as f:
            f.write(b'{"created": 1, "chapters": [')
        before = os.stat(doc)
        app = self.start()
        self.focused_window(app, "no alert appeared")
        xdotool("key", "Return")
        self.assertEqual(app.wait(), 1)
        with open(doc, "rb") as f:
            self.assertEqual(f.read(), b'{"created": 1, "chapters": [')
        self.assertEqual(os.stat(doc).st_mtime_ns, before.st_mtime_ns)
        self.assertEqual(sorted(n for n in os.listdir(os.path.dirname(doc)) if n.startswith(".")), [])

    def serve(self, folder):
        """Serves `folder` over HTTP on 127.0.0.1 until the test ends; returns the base URL."""
        handler = functools.partial(QuietHandler, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return "http://127.0.0.1:%d" % server.server_address[1]



if __name__ == "__main__":
    import unittest
    unittest.main()
