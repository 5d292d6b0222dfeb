"""An edited picture through pagelark-headless: what "image:edit" stores,
and that every export (Markdown zip, PDF, clipboard HTML) and the search
carry the edited picture and nothing of what a redaction covered, nor the
original it was made from. The pictures are decoded and compared pixel by
pixel."""

import base64
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from headless import BUILD_DIR, HeadlessTestCase

TEXT_PNG = os.path.join(BUILD_DIR, "text_png")
RECOGNITION_WAIT = 120

# The picture: two lines of text; the second, an e-mail address, is
# redacted in the edit, and the edit is cropped to a part of the picture.
LINES = ["Pelikaan zwemt langs de haven", "geheim.adres@voorbeeld.nl"]
WIDTH, HEIGHT = 1200, 300
CROP = (40, 20, 1000, 260)  # x, y, width, height in the original


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(width, height, pixels, extra=b""):
    """An RGB PNG of `pixels` (rows of (r, g, b)); `extra` chunks after IHDR."""
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def decode_png(data):
    """(width, height, chunk kinds, rows of (r, g, b)) of an 8-bit RGB, RGBA
    or grey PNG without interlacing."""
    at, kinds, idat = 8, [], b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        kinds.append(kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0, (depth, interlace)
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, out = line[0], bytearray(line[1:])
        for i in range(stride):
            a = out[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                out[i] = (out[i] + a) & 255
            elif kind == 2:
                out[i] = (out[i] + b) & 255
            elif kind == 3:
                out[i] = (out[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = out
        if channels in (1, 2):
            rows.append([(out[x * channels],) * 3 for x in range(width)])
        else:
            rows.append([tuple(out[x * channels:x * channels + 3]) for x in range(width)])
    return width, height, kinds, rows


def text_lines(rows):
    """(first, end) row ranges of the lines of dark text, top to bottom."""
    inked = [any(sum(p) < 300 for p in row) for row in rows]
    lines, start = [], None
    for y, ink in enumerate(inked + [False]):
        if ink and start is None:
            start = y
        elif not ink and start is not None:
            lines.append((start, y))
            start = None
    return lines


def edited_pixels(original_rows):
    """The edit as the page renders it: the crop, and the rows of the
    e-mail address painted black."""
    x0, y0, w, h = CROP
    rows = []
    for y in range(y0, y0 + h):
        if SECRET_ROWS[0] <= y < SECRET_ROWS[1]:
            rows.append([(0, 0, 0)] * w)
        else:
            rows.append(list(original_rows[y][x0:x0 + w]))
    return rows


def tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True).stdout


class EditedPictures(HeadlessTestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "shot.png")
            env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
            subprocess.run([TEXT_PNG, path, str(WIDTH), str(HEIGHT), *LINES], check=True, env=env)
            with open(path, "rb") as f:
                plain = f.read()
        _, _, _, rows = decode_png(plain)
        global SECRET_ROWS
        lines = text_lines(rows)
        assert len(lines) == 2, lines
        # The rows of the e-mail address, with a margin.
        SECRET_ROWS = (lines[1][0] - 6, lines[1][1] + 6)
        # The original carries its e-mail address in a text chunk too.
        cls.original_rows = rows
        cls.original = encode_png(WIDTH, HEIGHT, rows, chunk(b"tEXt", b"Comment\0" + LINES[1].encode()))
        cls.edited_rows = edited_pixels(rows)
        # What a careless renderer might add; the store keeps none of it.
        cls.rendered = encode_png(CROP[2], CROP[3], cls.edited_rows, chunk(b"tEXt", b"Source\0" + LINES[1].encode()))

    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        answer = self.app.call("image:paste", base64.b64encode(self.original).decode(), "png")
        self.original_name = answer["result"]["image"]
        self.save(self.chapter(self.original_name))
        answer = self.app.call("image:edit", self.original_name, base64.b64encode(self.rendered).decode())
        self.assertIn("image", answer["result"], answer)
        self.edited_name = answer["result"]["image"]
        steps = [{"type": "crop", "x": CROP[0], "y": CROP[1], "w": CROP[2], "h": CROP[3]},
                 {"type": "redact", "x": 0, "y": SECRET_ROWS[0], "w": WIDTH, "h": SECRET_ROWS[1] - SECRET_ROWS[0]}]
        self.edited_chapter = self.chapter(self.edited_name, {"original": self.original_name, "steps": steps})
        self.save(self.edited_chapter)

    @staticmethod
    def chapter(image, edit=None):
        chapter = {"id": "1", "html": "<p>Haven</p>", "md": "Haven", "image": image}
        if edit:
            chapter["edit"] = edit
        return chapter

    def save(self, *chapters):
        answer = self.app.call("doc:save", {"created": 1.0, "chapters": list(chapters)})
        self.assertEqual(answer["result"], True, answer)

    def payload(self):
        return {"title": "Haven", "fileBase": "haven", "chapters": [self.edited_chapter]}

    def export(self, method, target):
        self.app.send({"panel": target})
        answer = self.app.call(method, self.payload(), timeout=120)
        self.assertEqual(answer["result"], {"ok": True, "file": target})

    def assert_is_the_edit(self, png, how):
        """`png` shows the edited picture, to the pixel where the format keeps
        pixels, and nothing under the redaction."""
        width, height, _, rows = decode_png(png)
        self.assertEqual((width, height), CROP[2:], how)
        for y in range(height):
            if SECRET_ROWS[0] <= y + CROP[1] < SECRET_ROWS[1]:
                self.assertEqual(set(rows[y]), {(0, 0, 0)}, "%s: row %d of the redaction" % (how, y))
        self.assertEqual(rows, self.edited_rows, how)

    def assert_nothing_of_the_original(self, data, how):
        for secret in (self.original, base64.b64encode(self.original), LINES[1].encode(),
                       self.original_name.encode()):
            self.assertNotIn(secret, data, how)

    def test_the_stored_picture_is_the_rendered_one_without_its_text_chunk(self):
        with open(os.path.join(self.root, "current", "images", self.edited_name), "rb") as f:
            stored = f.read()
        self.assertEqual(decode_png(stored)[2], ["IHDR", "IDAT", "IEND"])
        self.assert_is_the_edit(stored, "stored")
        # The original stays beside it, for "Origineel herstellen".
        self.assertTrue(os.path.exists(os.path.join(self.root, "current", "images", self.original_name)))

    def test_the_markdown_zip_holds_the_edit_only(self):
        target = os.path.join(self.out, "haven.zip")
        self.export("export:markdown", target)
        names = tool("unzip", "-Z1", target).decode().split()
        self.assertEqual(sorted(names), ["haven/", "haven/images/", "haven/images/" + self.edited_name, "haven/notes.md"])
        self.assert_is_the_edit(tool("unzip", "-p", target, "haven/images/" + self.edited_name), "zip")
        unpacked = b"".join(tool("unzip", "-p", target, name) for name in names if not name.endswith("/"))
        with open(target, "rb") as f:
            self.assert_nothing_of_the_original(f.read() + unpacked, "zip")

    def test_the_pdf_holds_the_edit_only(self):
        target = os.path.join(self.out, "haven.pdf")
        self.export("export:pdf", target)
        images = os.path.join(self.tmp, "pdfimages")
        os.makedirs(images)
        tool("pdfimages", "-png", target, os.path.join(images, "img"))
        found = sorted(os.listdir(images))
        self.assertEqual(len(found), 1, found)
        with open(os.path.join(images, found[0]), "rb") as f:
            self.assert_is_the_edit(f.read(), "pdf")
        with open(target, "rb") as f:
            self.assert_nothing_of_the_original(f.read(), "pdf")
        self.assertNotIn("geheim", tool("pdftotext", target, "-").decode())

    def test_the_clipboard_html_holds_the_edit_only(self):
        answer = self.app.call("export:copy", self.payload(), timeout=60)
        self.assertEqual(answer["result"], {"ok": True})
        clip = self.app.platform("clipboard")
        inline = re.findall(r'src="data:image/png;base64,([A-Za-z0-9+/=]+)"', clip["html"])
        self.assertEqual(len(inline), 1)
        self.assert_is_the_edit(base64.b64decode(inline[0]), "clipboard")
        self.assert_nothing_of_the_original((clip["html"] + clip["text"]).encode(), "clipboard")

    def test_the_search_finds_the_words_of_the_edit_only(self):
        # Both pictures' texts are read; the chapter shows the edit.
        for image in (self.original_name, self.edited_name):
            self.app.wait_for(lambda l, image=image: l.get("event") == "image:textReady" and l["payload"] == {"image": image},
                              RECOGNITION_WAIT)
        self.assertNotIn("geheim", (self.app.call("image:text", self.edited_name)["result"]["text"] or ""))
        deadline = time.monotonic() + 30
        while not self.app.call("search:query", "Pelikaan")["result"] and time.monotonic() < deadline:
            time.sleep(0.3)
        self.assertEqual([h["chapter"] for h in self.app.call("search:query", "Pelikaan")["result"]], ["1"])
        self.assertEqual(self.app.call("search:query", "geheim")["result"], [])


if __name__ == "__main__":
    unittest.main()
