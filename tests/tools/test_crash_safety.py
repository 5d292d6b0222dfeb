"""Killing the app at any moment never leaves a partial or empty file."""

import base64
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from headless import HEADLESS, Headless, HeadlessTestCase
from prerequisites import missing

KILLS = int(os.environ.get("PAGELARK_CRASH_KILLS", "500"))


def document(n):
    """A document of n chapters, each with about 2 kB of text."""
    text = "Notitie %d " % n + "x" * 2000
    return {"created": 1765918334123.4567 + n,
            "chapters": [{"id": str(i), "html": "<p>%s</p>" % text, "md": text} for i in range(n)]}


def noisy_png(width, height, rng):
    """A PNG that does not compress, so that writing it takes a while."""
    raw = b"".join(b"\x00" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b"")


class CrashSafety(HeadlessTestCase):
    def run_and_kill(self, root, lines, delay):
        proc = subprocess.Popen([HEADLESS, "--root", root], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, HOME=self.home))
        try:
            proc.stdin.write(lines)
            proc.stdin.flush()
        except BrokenPipeError:
            pass
        time.sleep(delay)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass

    def test_doc_json_is_always_one_whole_document_sent(self):
        rng = random.Random(7)
        sent = {}
        size = 1
        for kill in range(KILLS):
            batch = []
            for _ in range(3):
                size = size % 400 + rng.randint(1, 40)
                doc = document(size)
                text = json.dumps(doc)
                sent[doc["created"]] = doc
                batch.append(json.dumps({"id": len(batch), "body": {"method": "doc:save", "args": [doc]}}))
            self.run_and_kill(self.root, ("\n".join(batch) + "\n").encode(), rng.uniform(0, 0.03))
            path = os.path.join(self.root, "current", "doc.json")
            if not os.path.exists(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            self.assertTrue(data, "doc.json is empty after kill %d" % kill)
            stored = json.loads(data)
            self.assertIn(stored["created"], sent, "kill %d left a document never sent" % kill)
            self.assertEqual(stored, sent[stored["created"]], "kill %d left a partial document" % kill)
        self.assertTrue(os.path.exists(os.path.join(self.root, "current", "doc.json")), "no save ever completed")

    def test_settings_json_is_always_whole(self):
        rng = random.Random(11)
        for kill in range(max(KILLS // 5, 20)):
            batch = [json.dumps({"id": i, "body": {"method": "settings:set",
                                                    "args": [{"trashOriginals": bool(i % 2)}]}}) for i in range(5)]
            self.run_and_kill(self.root, ("\n".join(batch) + "\n").encode(), rng.uniform(0, 0.02))
            path = os.path.join(self.root, "settings.json")
            if os.path.exists(path):
                with open(path) as f:
                    self.assertIn(json.load(f), [{"trashOriginals": True}, {"trashOriginals": False}])


    def test_import_and_new_document_leave_nothing_half_done_after_a_restart(self):
        rng = random.Random(13)
        image = base64.b64encode(noisy_png(300, 300, rng)).decode()
        for kill in range(max(KILLS // 5, 20)):
            doc = document(rng.randint(1, 30))
            calls = [("image:paste", [image]), ("doc:save", [doc]), ("doc:new", []), ("image:paste", [image]),
                     ("doc:save", [document(2)]), ("doc:new", [])]
            lines = "".join(json.dumps({"id": i, "body": {"method": m, "args": a}}) + "\n"
                            for i, (m, a) in enumerate(calls))
            self.run_and_kill(self.root, lines.encode(), rng.uniform(0, 0.08))
            # The next start finds the store in order.
            restart = subprocess.run([HEADLESS, "--root", self.root], input=b"", capture_output=True,
                                     env=dict(os.environ, HOME=self.home), timeout=60)
            self.assertEqual(restart.returncode, 0, "restart after kill %d: %r" % (kill, restart.stdout))
            leftovers = [os.path.join(folder, name) for folder, _, names in os.walk(self.root) for name in names
                         if name.startswith(".pagelark-")]
            self.assertEqual(leftovers, [], "kill %d" % kill)
            for entry in os.listdir(os.path.join(self.root, "archive")):
                with open(os.path.join(self.root, "archive", entry, "doc.json")) as f:
                    json.load(f)
            current = os.path.join(self.root, "current", "doc.json")
            if os.path.exists(current):
                with open(current) as f:
                    json.load(f)


class FullDisk(HeadlessTestCase):
    def test_save_into_a_full_file_system_fails_and_keeps_the_previous_document(self):
        mount = os.path.join(self.tmp, "small")
        os.makedirs(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            missing(self, "cannot mount a small tmpfs here (needs root and mount rights)")
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        root = os.path.join(mount, "root")
        app = self.start(root=root)
        self.assertEqual(app.ready(), {"ready": True})
        small = document(2)
        self.assertEqual(app.call("doc:save", small)["result"], True)
        answer = app.call("doc:save", document(400))
        self.assertEqual(answer.get("error"), "Er is geen ruimte meer op de schijf. Maak ruimte vrij en probeer het opnieuw.")
        with open(os.path.join(root, "current", "doc.json")) as f:
            self.assertEqual(json.load(f), small)
        self.assertEqual([n for n in os.listdir(os.path.join(root, "current")) if n.startswith(".pagelark-")], [])
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
