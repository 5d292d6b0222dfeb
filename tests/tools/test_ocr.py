"""The text inside screenshots, through pagelark-headless: read in the
background after a watched or pasted import, kept beside the document,
given to the page, removed with its image, carried into the archive, and
laid invisibly into the exported PDF."""

import base64
import json
import os
import subprocess
import time
import unittest

from headless import BUILD_DIR, HeadlessTestCase

TEXT_PNG = os.path.join(BUILD_DIR, "text_png")
LINES = ["Pelikaan zwemt langs de haven", "Quarterly invoices arrived yesterday"]
WORDS = ["Pelikaan", "haven", "Quarterly", "invoices", "yesterday"]
# Recognition runs at idle priority on a shared machine; the benchmark
# measures about a second per full screenshot.
RECOGNITION_WAIT = 120


def text_png(path, width=1200, height=300, lines=LINES):
    # Fontconfig and Pango keep their caches for the life of the helper; in a
    # sanitizer build the leak check would fail the helper, not the app.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    subprocess.run([TEXT_PNG, path, str(width), str(height), *lines], check=True, env=env)
    with open(path, "rb") as f:
        return f.read()


def tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True).stdout


class TextRecognition(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.shots = os.path.join(self.tmp, "shots")
        os.makedirs(self.shots)
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)

    def start_app(self):
        app = self.start("--screenshots", self.shots)
        self.assertEqual(app.ready(), {"ready": True})
        return app

    def sidecar(self, image):
        return os.path.join(self.root, "current", "ocr", image + ".json")

    def wait_for_text(self, app, image):
        app.wait_for(lambda l: l.get("event") == "image:textReady" and l["payload"] == {"image": image},
                     RECOGNITION_WAIT)
        return app.call("image:text", image)["result"]

    def save(self, app, *images):
        chapters = [{"id": str(i), "html": "", "md": "", "image": image} for i, image in enumerate(images)]
        doc = {"version": 1, "created": 1.0, "chapters": chapters}
        self.assertEqual(app.call("doc:save", doc)["result"], True)
        return doc

    def test_watched_screenshot_text_can_be_copied_and_leaves_with_its_image(self):
        app = self.start_app()
        text_png(os.path.join(self.shots, "shot.png"))
        image = app.event("shot:new")["payload"]["image"]
        result = self.wait_for_text(app, image)
        for word in WORDS:
            self.assertIn(word, result["text"])
        self.assertFalse(result["pending"])
        with open(self.sidecar(image)) as f:
            stored = json.load(f)
        self.assertEqual((stored["width"], stored["height"]), (1200, 300))
        self.assertIn("Pelikaan", [w["text"] for w in stored["words"]])

        self.assertEqual(app.call("image:copyText", image)["result"], {"ok": True})
        clip = app.platform("clipboard")
        self.assertIn("Quarterly invoices", json.dumps(clip))

        # Deleting the image at the next save takes its text along.
        self.save(app, image)
        app.call("image:delete", image)
        self.save(app)
        self.assertFalse(os.path.exists(self.sidecar(image)))

    def test_search_finds_a_word_that_is_only_inside_a_screenshot(self):
        app = self.start_app()
        data = text_png(os.path.join(self.tmp, "paste.png"))
        image = app.call("image:paste", base64.b64encode(data).decode(), "png")["result"]["image"]
        self.save(app, image)
        self.assertEqual(app.call("search:query", "Pelikaan")["result"], [])
        self.wait_for_text(app, image)
        # The index reads the document again a moment after the text is stored.
        deadline = time.monotonic() + 30
        while True:
            hits = app.call("search:query", "Pelikaan")["result"]
            if hits or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertEqual([(h["document"], h["chapter"]) for h in hits], [("current", "0")])
        self.assertTrue(any(p["match"] and "Pelikaan" in p["text"] for p in hits[0]["excerpt"]), hits[0])

    def test_requests_for_text_are_checked_like_other_image_names(self):
        app = self.start_app()
        for args in ([], [3], ["../doc.json"], ["shot-x.txt"], ["shot-missing.png"]):
            self.assertEqual(app.call("image:text", *args)["result"], {"text": None, "pending": False}, args)
            self.assertEqual(app.call("image:copyText", *args)["result"], {"ok": False}, args)

    def test_switched_off_nothing_is_read_and_missing_texts_are_rebuilt_at_start(self):
        app = self.start_app()
        settings = app.call("settings:set", {"recognizeText": False})["result"]
        self.assertEqual(settings, {"trashOriginals": False, "recognizeText": False})
        data = text_png(os.path.join(self.tmp, "paste.png"))
        image = app.call("image:paste", base64.b64encode(data).decode(), "png")["result"]["image"]
        self.save(app, image)
        app.call("init")
        self.assertEqual(app.call("image:text", image)["result"], {"text": None, "pending": False})
        self.assertEqual(app.close(), 0)
        self.assertFalse(os.path.exists(self.sidecar(image)))

        # Switched on again, the next start reads what was left unread.
        with open(os.path.join(self.root, "settings.json"), "w") as f:
            f.write('{"trashOriginals":false}')
        app = self.start_app()
        self.assertIn("Pelikaan", self.wait_for_text(app, image)["text"])

    def test_text_travels_into_the_archive_and_into_a_searchable_pdf(self):
        app = self.start_app()
        data = text_png(os.path.join(self.tmp, "paste.png"), 2880, 1800)
        image = app.call("image:paste", base64.b64encode(data).decode(), "png")["result"]["image"]
        self.wait_for_text(app, image)
        payload = {"title": "Reis", "fileBase": "reis", "chapters": [
            {"id": "1", "html": "<p>Eerste dag</p>", "md": "Eerste dag", "image": image}]}
        target = os.path.join(self.out, "met.pdf")
        app.send({"panel": target})
        self.assertEqual(app.call("export:pdf", payload, timeout=60)["result"], {"ok": True, "file": target})
        text = tool("pdftotext", target, "-").decode()
        for word in WORDS:
            self.assertIn(word, text)

        # The same screenshot pasted with recognition switched off has no
        # text, and its export renders the same pixels as the one with the
        # text layer.
        app.call("settings:set", {"recognizeText": False})
        unread = app.call("image:paste", base64.b64encode(data).decode(), "png")["result"]["image"]
        self.assertNotEqual(unread, image)
        plain = os.path.join(self.out, "zonder.pdf")
        app.send({"panel": plain})
        unread_payload = dict(payload, chapters=[dict(payload["chapters"][0], image=unread)])
        self.assertEqual(app.call("export:pdf", unread_payload, timeout=60)["result"], {"ok": True, "file": plain})
        self.assertFalse(os.path.exists(self.sidecar(unread)))
        self.assertNotIn("Pelikaan", tool("pdftotext", plain, "-").decode())
        self.assertEqual(tool("pdftoppm", "-r", "60", "-gray", target), tool("pdftoppm", "-r", "60", "-gray", plain))

        self.save(app, image)
        doc = app.call("doc:new")["result"]
        self.assertEqual(doc["chapters"], [])
        archive = os.path.join(self.root, "archive")
        [entry] = os.listdir(archive)
        self.assertTrue(os.path.isfile(os.path.join(archive, entry, "ocr", image + ".json")))


if __name__ == "__main__":
    unittest.main()
