"""What outside input can put in our way: hostile entries in the watched
folder, links in the images folder, decompression bombs, deep nesting and
the modes of what the app keeps."""

import base64
import functools
import json
import os
import socket
import stat
import struct
import subprocess
import time
import unittest
import zipfile
import zlib

from headless import HeadlessTestCase
from test_capture import CaptureTestCase, png_bytes, write

INVALID_IMAGE = "Kies een geldige PNG- of JPEG-afbeelding."
MISSING_IMAGE = "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard."


@functools.lru_cache(maxsize=None)
def bomb_png(width=30000, height=16666):
    """A whole, valid PNG of 500 megapixels of black in 1.5 MB: 1.5 GB of
    pixels for whoever decodes it."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    compressor = zlib.compressobj(9)
    zeros, left, data = bytes(1 << 20), height * (1 + 3 * width), []
    while left:
        data.append(compressor.compress(zeros[:min(left, len(zeros))]))
        left -= min(left, len(zeros))
    data.append(compressor.flush())
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(data)) + chunk(b"IEND", b"")


class HostileWatchedEntries(CaptureTestCase):
    def test_hostile_entries_never_hold_the_loop_and_only_real_images_are_imported(self):
        app = self.start_watching()
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        secret = os.path.join(elsewhere, "secret.png")
        write(secret, png_bytes(5, 5, b"\x01\x02\x03"))
        fifo = os.path.join(elsewhere, "fifo")
        os.mkfifo(fifo)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)

        os.symlink(fifo, os.path.join(self.shots, "y.png"))
        os.symlink("/dev/zero", os.path.join(self.shots, "zero.png"))
        os.symlink(secret, os.path.join(self.shots, "link.png"))
        os.symlink("/etc/passwd", os.path.join(self.shots, "passwd.jpg"))
        os.mkfifo(os.path.join(self.shots, "fifo.png"))
        os.mkdir(os.path.join(self.shots, "x.png"))
        listener.bind(os.path.join(self.shots, "socket.png"))
        for name, size in [("terabyte.png", 1 << 40), ("two-gb.png", 2 << 30), ("over-cap.jpg", 201 << 20)]:
            with open(os.path.join(self.shots, name), "wb") as f:
                f.truncate(size)
        write(os.path.join(self.shots, "bomb.png"), bomb_png())

        # The loop answers at once all the while the entries are looked at.
        slowest = 0.0
        deadline = time.monotonic() + 4.0
        while time.monotonic() < deadline:
            started = time.monotonic()
            self.assertIn("result", app.call("init", timeout=5))
            slowest = max(slowest, time.monotonic() - started)
            time.sleep(0.05)
        self.assertLess(slowest, 1.0)

        real = png_bytes(6, 4)
        write(os.path.join(self.shots, "real.png"), real)
        shot = app.event("shot:new")
        self.assertEqual(self.stored(shot["payload"]["image"]), real)
        self.settle(app)
        # Nothing else came in: only the two real screenshots are stored.
        self.assertEqual(self.events(app, "shot:new"), [])
        self.assertEqual(len(os.listdir(os.path.join(self.root, "current", "images"))), 2)
        # The sparse files and the bomb are plain files: they are refused
        # with a message; links, FIFOs, sockets and folders are skipped.
        errors = self.events(app, "import:error")
        self.assertEqual(len(errors), 4, errors)
        self.assertIn({"message": INVALID_IMAGE}, [e["payload"] for e in errors])
        self.assertEqual(app.close(), 0)


class HostileImagesFolder(HeadlessTestCase):
    """A link in current/images, named like an image, is followed by nothing."""

    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.images = os.path.join(self.root, "current", "images")
        self.secret = os.path.join(self.tmp, "secret.png")
        write(self.secret, png_bytes(7, 7, b"\x09\x08\x07"))
        os.symlink(self.secret, os.path.join(self.images, "shot-link.png"))
        self.payload = {"title": "T", "fileBase": "notes",
                        "chapters": [{"id": "a", "html": "<p>a</p>", "md": "a", "image": "shot-link.png"}]}

    def test_exports_and_the_clipboard_refuse_a_link(self):
        for method in ["export:copy", "export:pdf", "export:markdown"]:
            with self.subTest(method):
                self.app.send({"panel": os.path.join(self.tmp, "out")})
                answer = self.app.call(method, self.payload)
                self.assertEqual(answer.get("error"), MISSING_IMAGE, answer)
        self.assertEqual(self.app.call("image:copy", "shot-link.png")["result"], {"ok": False})
        self.assertEqual([l for l in self.app.backlog if l.get("platform") == "clipboard"], [])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "out")))
        self.assertEqual(self.app.close(), 0)


def cpu_seconds(pid):
    """The processor time a process has used so far (user and system)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Bombs(HeadlessTestCase):
    # Decoding the bomb's 16,666 rows takes seconds of processor time;
    # judging it by its header takes next to none. Processor time, unlike
    # the clock, does not grow with the load of a shared machine.
    BOMB_CPU_LIMIT = 1.0

    def test_a_decompression_bomb_is_refused_by_its_header(self):
        app = self.start()
        app.ready()
        before = cpu_seconds(app.proc.pid)
        answer = app.call("image:paste", base64.b64encode(bomb_png()).decode(), "png", timeout=60)
        self.assertEqual(answer["result"], {"error": INVALID_IMAGE})
        self.assertLess(cpu_seconds(app.proc.pid) - before, self.BOMB_CPU_LIMIT)
        self.assertEqual(os.listdir(os.path.join(self.root, "current", "images")), [])
        self.assertEqual(app.close(), 0)

    def test_a_bomb_put_into_the_images_folder_is_left_out_of_the_pdf(self):
        app = self.start()
        app.ready()
        write(os.path.join(self.root, "current", "images", "shot-bomb.png"), bomb_png())
        payload = {"title": "T", "fileBase": "notes",
                   "chapters": [{"id": "a", "html": "<p>Alleen tekst</p>", "md": "Alleen tekst", "image": "shot-bomb.png"}]}
        target = os.path.join(self.tmp, "notes.pdf")
        app.send({"panel": target})
        before = cpu_seconds(app.proc.pid)
        self.assertEqual(app.call("export:pdf", payload, timeout=60)["result"], {"ok": True, "file": target})
        self.assertLess(cpu_seconds(app.proc.pid) - before, self.BOMB_CPU_LIMIT)
        listed = subprocess.run(["pdfimages", "-list", target], check=True, capture_output=True, text=True).stdout
        self.assertEqual(listed.splitlines()[2:], [], "the bomb went into the PDF")
        text = subprocess.run(["pdftotext", target, "-"], check=True, capture_output=True, text=True).stdout
        self.assertIn("Alleen tekst", text)
        self.assertEqual(app.close(), 0)


class Nesting(HeadlessTestCase):
    def test_deep_nesting_is_an_invalid_request_and_the_app_goes_on(self):
        app = self.start()
        app.ready()
        deep = "[" * 50000 + "]" * 50000
        for body in ['{"method":"settings:set","args":[%s]}' % deep,
                     '{"method":"export:copy","args":[{"title":"T","chapters":[],"x":%s}]}' % deep]:
            app.proc.stdin.write(('{"id":7,"body":%s}\n' % body).encode())
            app.proc.stdin.flush()
            self.assertEqual(app.answer(7), {"id": 7, "error": "Invalid request"})
        self.assertIn("result", app.call("init"))
        self.assertEqual(app.close(), 0)


class FileModes(HeadlessTestCase):
    def test_the_data_folder_and_what_it_holds_are_private(self):
        os.umask(0o022)
        app = self.start()
        app.ready()
        image = app.call("image:paste", base64.b64encode(png_bytes()).decode(), "png")["result"]["image"]
        self.assertEqual(app.call("doc:save", {"created": 1.0, "chapters": []})["result"], True)
        self.assertEqual(app.call("settings:set", {"trashOriginals": True})["result"], {"trashOriginals": True})
        self.assertEqual(app.close(), 0)

        def mode(*parts):
            return stat.S_IMODE(os.stat(os.path.join(self.root, *parts)).st_mode)
        self.assertEqual(mode(), 0o700)
        for parts in [("current", "doc.json"), ("settings.json",), ("current", "images", image)]:
            self.assertEqual(mode(*parts), 0o600, parts)


class DashFileBase(HeadlessTestCase):
    def test_a_file_base_of_a_dash_is_a_folder_name_not_standard_input(self):
        app = self.start()
        app.ready()
        destination = os.path.join(self.tmp, "dash.zip")
        app.send({"panel": destination})
        answer = app.call("export:markdown", {"title": "T", "fileBase": "-", "chapters": [
            {"id": "a", "html": "", "md": "Tekst"}]})
        self.assertEqual(answer["result"], {"ok": True, "file": destination})
        with zipfile.ZipFile(destination) as archive:
            self.assertIn("-/notes.md", archive.namelist())
            self.assertEqual(archive.read("-/notes.md").decode(), "# T\n\nTekst\n\n---\n")
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
