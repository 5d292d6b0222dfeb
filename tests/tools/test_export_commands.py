"""The three export commands of pagelark-headless, checked on the files they write."""

import base64
import os
import random
import struct
import subprocess
import unittest
import zlib

from headless import HeadlessTestCase

MISSING_IMAGE = "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard."
INVALID_EXPORT = "Dit document kan niet veilig worden geëxporteerd."


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def rgb_png(width, height, raw, level=6):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, level))
            + chunk(b"IEND", b""))


def png_bytes(width, height):
    """A valid RGB PNG of one colour."""
    return rgb_png(width, height, b"".join(b"\x00" + bytes([40, 90, 160] * width) for _ in range(height)))


def grainy_png(width, height, rng):
    """An RGB PNG of four-level noise: some megabytes, like a real screenshot,
    where one colour would compress to almost nothing."""
    levels = bytes(40 + 60 * (b % 4) for b in range(256))
    return rgb_png(width, height, b"".join(b"\x00" + rng.randbytes(width * 3).translate(levels)
                                           for _ in range(height)), 1)


def tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True).stdout


class ExportCommands(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)

    def paste(self, data):
        answer = self.app.call("image:paste", base64.b64encode(data).decode(), "png")
        self.assertIn("image", answer.get("result", {}), answer)
        return answer["result"]["image"]

    def payload(self, image, file_base="reis"):
        return {"title": "Reis", "fileBase": file_base, "chapters": [
            {"id": "1", "html": "<p>Eerste dag</p>", "md": "Eerste dag", "image": image,
             "url": "https://example.org/", "pageTitle": "Voorbeeld"}]}

    def answer(self, method, payload, panel):
        """Queues the dialog's answer, then calls the method."""
        self.app.send({"panel": panel})
        return self.app.call(method, payload, timeout=60)

    def test_markdown_export_writes_and_reveals_the_archive(self):
        image = self.paste(png_bytes(30, 20))
        target = os.path.join(self.out, "gekozen.zip")
        answer = self.answer("export:markdown", self.payload(image), target)
        self.assertEqual(answer["result"], {"ok": True, "file": target})
        self.assertEqual(self.app.platform("reveal"), {"platform": "reveal", "path": target})
        names = tool("unzip", "-Z1", target).decode().split()
        self.assertEqual(sorted(names), ["reis/", "reis/images/", "reis/images/" + image, "reis/notes.md"])
        notes = tool("unzip", "-p", target, "reis/notes.md").decode()
        self.assertEqual(notes, "# Reis\n\nEerste dag\n\n![Screenshot 1](images/%s)\n\n"
                                "Bron: <https://example.org/>\n\n---\n" % image)
        self.assertEqual(os.listdir(self.out), ["gekozen.zip"])

    def test_only_a_written_export_is_opened_or_shown(self):
        image = self.paste(png_bytes(30, 20))
        target = os.path.join(self.out, "reis.pdf")
        self.assertEqual(self.answer("export:pdf", self.payload(image), target)["result"], {"ok": True, "file": target})
        self.app.platform("reveal")
        other = os.path.join(self.out, "ander.pdf")
        with open(other, "w") as f:
            f.write("%PDF")
        for method, path in (("export:open", other), ("export:show", "/etc/passwd"), ("export:open", target),
                             ("export:show", target)):
            self.assertEqual(self.app.call(method, path)["result"], True)
        self.assertEqual(self.app.platform("openFile"), {"platform": "openFile", "path": target})
        self.assertEqual(self.app.platform("reveal"), {"platform": "reveal", "path": target})

    def test_pdf_export_writes_an_a4_document(self):
        image = self.paste(png_bytes(2880, 1800))
        target = os.path.join(self.out, "reis.pdf")
        with open(target, "w") as f:
            f.write("old")
        answer = self.answer("export:pdf", self.payload(image), target)
        self.assertEqual(answer["result"], {"ok": True, "file": target})
        self.assertEqual(self.app.platform("reveal"), {"platform": "reveal", "path": target})
        # The page hears how far the export is, in rising steps ending at 1.
        steps = []
        while not steps or steps[-1] < 1:
            steps.append(self.app.event("export:progress")["payload"])
        self.assertEqual(steps, sorted(steps))
        info = tool("pdfinfo", target).decode()
        self.assertIn("595 x 842 pts", info)
        self.assertIn("Title:           Reis\n", info)
        self.assertIn("Creator:         Pagelark\n", info)
        text = tool("pdftotext", target, "-").decode()
        for expected in ("Reis", "Eerste dag", "Bron: Voorbeeld", "https://example.org/"):
            self.assertIn(expected, text)
        self.assertEqual(os.listdir(self.out), ["reis.pdf"])

    def test_requests_are_answered_while_a_long_pdf_export_runs(self):
        # Text recognition of the pastes would only compete for the cores.
        self.app.call("settings:set", {"recognizeText": False})
        rng = random.Random(5)
        # Every chapter reads and checks its picture anew, so four full-size
        # screenshots shared by forty chapters make as long an export as forty.
        shots = [self.paste(grainy_png(2880, 1800, rng)) for _ in range(4)]
        payload = {"title": "Lang", "fileBase": "lang", "chapters": [
            {"id": str(i), "html": "<p>Hoofdstuk %d</p>" % i, "md": "Hoofdstuk %d" % i, "image": shots[i % 4]}
            for i in range(40)]}
        target = os.path.join(self.out, "lang.pdf")
        self.app.send({"panel": target})
        export = self.app.request("export:pdf", payload)
        init = self.app.request("init")
        seen = []
        while not seen or seen[-1].get("id") != export:
            seen.append(self.app.wait_for(lambda line: True, timeout=120))
        self.assertEqual(seen[-1]["result"], {"ok": True, "file": target})
        ids = [line.get("id") for line in seen]
        self.assertIn(init, ids, "init was answered only after the export")
        answered = ids.index(init)
        self.assertIn("result", seen[answered])
        # Pages were still being made after the answer: the export had not
        # finished before the request was taken.
        later = [line["payload"] for line in seen[answered:] if line.get("event") == "export:progress"]
        self.assertTrue(any(done < 1 for done in later), seen)

    def test_cancelled_dialogs_answer_not_ok_and_write_nothing(self):
        image = self.paste(png_bytes(4, 4))
        for method in ("export:markdown", "export:pdf"):
            answer = self.answer(method, self.payload(image), None)
            self.assertEqual(answer["result"], {"ok": False}, method)
        self.assertEqual(os.listdir(self.out), [])

    def test_copy_answers_ok_without_a_file(self):
        image = self.paste(png_bytes(4, 4))
        answer = self.app.call("export:copy", self.payload(image))
        self.assertEqual(answer["result"], {"ok": True})
        clip = self.app.platform("clipboard")
        self.assertTrue(clip["text"].startswith("# Reis\n\nEerste dag\n\n![Screenshot 1](images/"))
        self.assertIn("<img src=\"data:image/png;base64,", clip["html"])
        self.assertIn("<p class='source'>Bron: <a href=\"https://example.org/\">Voorbeeld</a></p>", clip["html"])

    def test_pdf_of_a_deleted_image_fails_before_the_dialog(self):
        image = self.paste(png_bytes(4, 4))
        os.remove(os.path.join(self.root, "current", "images", image))
        target = os.path.join(self.out, "later.zip")
        # The queued answer is still there for the next dialog.
        answer = self.answer("export:pdf", self.payload(image), target)
        self.assertEqual(answer, {"id": answer["id"], "error": MISSING_IMAGE})
        answer = self.app.call("export:markdown", self.payload(None, "later"), timeout=60)
        self.assertEqual(answer["result"], {"ok": True, "file": target})

    def test_malformed_payloads_are_refused(self):
        for method in ("export:markdown", "export:copy", "export:pdf"):
            self.assertEqual(self.app.call(method)["error"], INVALID_EXPORT)
            self.assertEqual(self.app.call(method, "tekst")["error"], INVALID_EXPORT)
        untitled = {"chapters": []}
        for method in ("export:copy", "export:pdf"):
            self.assertEqual(self.app.call(method, untitled)["error"], INVALID_EXPORT)
        # The zip export reads the chapters once the destination is known.
        answer = self.answer("export:markdown", untitled, os.path.join(self.out, "x.zip"))
        self.assertEqual(answer["error"], INVALID_EXPORT)
        self.assertEqual(os.listdir(self.out), [])


if __name__ == "__main__":
    unittest.main()
