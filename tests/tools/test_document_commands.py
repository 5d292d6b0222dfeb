"""The document, image, settings and window commands of pagelark-headless, checked on disk."""

import base64
import json
import os
import re
import struct
import unittest
import zlib

from headless import HeadlessTestCase

INVALID_IMAGE = "Kies een geldige PNG- of JPEG-afbeelding."
UNREADABLE = "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet."


def png_bytes(width=3, height=2):
    """A small, valid RGB PNG."""
    raw = b"".join(b"\x00" + bytes([200, 10, 10] * width) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def chapter(cid, image=None, md=None):
    c = {"id": cid, "html": "<p>%s</p>" % cid, "md": cid if md is None else md}
    if image:
        c["image"] = image
    return c


class DocumentCommands(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.current = os.path.join(self.root, "current")
        self.images = os.path.join(self.current, "images")
        self.archive = os.path.join(self.root, "archive")

    def result(self, method, *args):
        answer = self.app.call(method, *args)
        self.assertIn("result", answer, answer)
        return answer["result"]

    def paste(self, data=None, *ext):
        answer = self.result("image:paste", base64.b64encode(data or png_bytes()).decode(), *ext)
        self.assertIn("image", answer, answer)
        return answer["image"]

    def read_doc(self, folder=None):
        with open(os.path.join(folder or self.current, "doc.json")) as f:
            return json.load(f)

    def test_paste_save_delete_and_new_document(self):
        first = self.paste()
        second = self.paste(png_bytes(5, 5), "PNG")
        for name in (first, second):
            self.assertRegex(name, r"^shot-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\.png$")
        with open(os.path.join(self.images, first), "rb") as f:
            self.assertEqual(f.read(), png_bytes())

        doc = {"created": 1700000000000.5, "chapters": [chapter("a", first), chapter("b", second)]}
        self.assertTrue(self.result("doc:save", doc))
        self.assertEqual(self.read_doc(), doc)

        # The deletion waits for a save that no longer uses the image.
        self.assertTrue(self.result("image:delete", first))
        self.assertTrue(os.path.exists(os.path.join(self.images, first)))
        doc["chapters"] = [chapter("b", second)]
        self.assertTrue(self.result("doc:save", doc))
        self.assertFalse(os.path.exists(os.path.join(self.images, first)))
        self.assertTrue(os.path.exists(os.path.join(self.images, second)))

        unused = self.paste()
        fresh = self.result("doc:new")
        self.assertEqual(fresh["chapters"], [])
        self.assertEqual(self.read_doc(), fresh)
        self.assertEqual(os.listdir(self.images), [])
        entries = os.listdir(self.archive)
        self.assertEqual(len(entries), 1)
        self.assertRegex(entries[0], r"^\d+-[0-9A-F-]{36}$")
        entry = os.path.join(self.archive, entries[0])
        self.assertEqual(self.read_doc(entry), doc)
        self.assertEqual(sorted(os.listdir(os.path.join(entry, "images"))), sorted([second, unused]))

        # The new document is what a restart finds.
        self.assertEqual(self.app.close(), 0)
        again = self.start()
        again.ready()
        self.assertEqual(again.call("init")["result"]["doc"], fresh)
        self.assertEqual(again.close(), 0)

    def test_refusals_and_failures(self):
        self.assertEqual(self.app.call("doc:save"), {"id": self.app.next_id - 1, "error": UNREADABLE})
        self.assertFalse(os.path.exists(os.path.join(self.current, "doc.json")))
        prefixed = "data:image/png;base64," + base64.b64encode(png_bytes()).decode()
        self.assertEqual(self.app.call("image:paste", prefixed).get("error"), INVALID_IMAGE)
        refused = self.result("image:paste", base64.b64encode(b"plain text, named png").decode(), "png")
        self.assertEqual(refused, {"error": INVALID_IMAGE})
        self.assertEqual(os.listdir(self.images), [])

    def test_clipboard_paste_stores_the_image_the_app_copied(self):
        self.assertIsNone(self.result("clipboard:paste"), "an empty clipboard gives nothing")
        name = self.paste()
        self.assertEqual(self.result("image:copy", name), {"ok": True})
        pasted = self.result("clipboard:paste")["image"]
        self.assertNotEqual(pasted, name)
        with open(os.path.join(self.images, name), "rb") as a, open(os.path.join(self.images, pasted), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_settings_are_stored(self):
        self.assertEqual(self.result("settings:set", {"trashOriginals": True, "other": 1}), {"trashOriginals": True})
        with open(os.path.join(self.root, "settings.json")) as f:
            self.assertEqual(f.read(), '{"trashOriginals":true}')
        self.assertEqual(self.result("settings:set"), {"trashOriginals": True})

    def test_desktop_actions(self):
        name = self.paste()
        with open(os.path.join(self.images, "shot-fake.png"), "w") as f:
            f.write("not an image")
        for url in ("HTTPS://EXAMPLE.COM/", "ftp://example.com/", "mailto:a@example.com", "no url", "https://example.com/x"):
            self.assertTrue(self.result("url:open", url))
        self.assertEqual(self.app.platform("openURL"), {"platform": "openURL", "url": "https://example.com/x"})
        self.assertEqual(self.result("image:copy", "shot-fake.png"), {"ok": False})
        self.assertEqual(self.result("image:copy", "../settings.json"), {"ok": False})
        self.assertEqual(self.result("image:copy", name), {"ok": True})
        self.assertEqual(self.app.platform("clipboard"), {"platform": "clipboard", "image": os.path.join(self.images, name)})
        self.assertTrue(self.result("image:open", name))
        self.assertEqual(self.app.platform("openFile")["path"], os.path.join(self.images, name))
        self.assertTrue(self.result("archive:open"))
        self.assertEqual(self.app.platform("openFile")["path"], self.archive)
        self.assertTrue(self.result("window:hide"))
        self.app.platform("hideWindow")
        self.assertTrue(self.result("app:quit"))
        self.app.platform("quit")
        self.assertEqual(self.app.proc.wait(20), 0)
        # Nothing was opened for the refused addresses and nothing else was copied.
        lines = [l for l in self.app.backlog if "platform" in l]
        self.assertEqual([l for l in lines if l["platform"] in ("openURL", "clipboard")], [])


if __name__ == "__main__":
    unittest.main()
