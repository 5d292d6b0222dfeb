"""pagelark-headless against a page that misbehaves: a save of a document that
"doc:new" already archived is refused, and originals go to the Trash only
when their stored copy exists and they are the very file that was read."""

import json
import os
import unittest

from headless import HeadlessTestCase
from test_document_commands import chapter, png_bytes

STALE = "Dit document is al gearchiveerd of vervangen door een nieuw document en wordt niet meer bewaard."


class StaleSaves(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.shots = os.path.join(self.tmp, "shots")
        os.makedirs(self.shots)
        self.app = self.start("--screenshots", self.shots)
        self.assertEqual(self.app.ready(), {"ready": True})
        self.assertEqual(self.app.call("settings:set", {"trashOriginals": True})["result"], {"trashOriginals": True})
        self.doc_path = os.path.join(self.root, "current", "doc.json")

    def capture(self, name, size):
        staging = os.path.join(self.tmp, name)
        with open(staging, "wb") as f:
            f.write(png_bytes(*size))
        os.rename(staging, os.path.join(self.shots, name))
        return self.app.event("shot:new")["payload"]["image"]

    def trashed(self):
        """The Trash moves seen so far; after close, all of them."""
        lines = list(self.app.backlog)
        while self.app.proc.poll() is not None and not self.app.lines.empty():
            line = self.app.lines.get()
            if line is not None:
                lines.append(line)
        return [l for l in lines if l.get("platform") == "trash"]

    def test_a_save_of_the_archived_document_is_refused_even_sent_right_after_doc_new(self):
        old = {"created": 1765918334123.5, "chapters": [chapter("oude tekst")]}
        self.assertEqual(self.app.call("doc:save", old)["result"], True)
        image = self.capture("Schermafbeelding.png", (6, 4))

        # The page adds the chapter to the document it still shows while
        # "doc:new" is on its way.
        new_id = self.app.request("doc:new")
        stale = dict(old, chapters=old["chapters"] + [chapter("shot", image, md="")])
        stale_id = self.app.request("doc:save", stale)
        fresh = self.app.answer(new_id)["result"]
        self.assertEqual(self.app.answer(stale_id), {"id": stale_id, "error": STALE})
        with open(self.doc_path) as f:
            self.assertEqual(json.load(f), fresh)
        self.assertTrue(os.path.exists(os.path.join(self.shots, "Schermafbeelding.png")))
        self.assertEqual(self.trashed(), [])

        # The screenshot moved along into the new document and is announced
        # again; saved there, its original goes.
        self.assertEqual(self.app.event("shot:new")["payload"]["image"], image)
        self.assertTrue(os.path.isfile(os.path.join(self.root, "current", "images", image)))
        saved = dict(fresh, chapters=[chapter("shot", image, md="")])
        self.assertEqual(self.app.call("doc:save", saved)["result"], True)
        self.assertEqual(self.app.platform("trash")["path"], os.path.join(self.shots, "Schermafbeelding.png"))
        self.assertFalse(os.path.exists(os.path.join(self.shots, "Schermafbeelding.png")))
        self.assertEqual(self.app.close(), 0)

    def test_an_original_that_is_no_longer_the_file_read_stays(self):
        def replace_with_equal_file(path):
            st = os.stat(path)
            other = path + ".tmp"
            with open(path, "rb") as f, open(other, "wb") as g:
                g.write(f.read())
            os.utime(other, ns=(st.st_atime_ns, st.st_mtime_ns))
            os.rename(other, path)

        def rewrite_in_place(path):
            st = os.stat(path)
            with open(path, "r+b") as f:
                data = bytearray(f.read())
                data[-1] ^= 1
                f.seek(0)
                f.write(data)
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

        cases = {"replaced by another file of equal size and time": replace_with_equal_file,
                 "rewritten with its size and time put back": rewrite_in_place}
        chapters = []
        for n, (what, change) in enumerate(cases.items()):
            name = "Schermafbeelding %d.png" % n
            image = self.capture(name, (5 + n, 5))
            change(os.path.join(self.shots, name))
            chapters.append(chapter(str(n), image, md=""))
        self.assertEqual(self.app.call("doc:save", {"created": 1.5, "chapters": chapters})["result"], True)
        for n, what in enumerate(cases):
            self.assertTrue(os.path.exists(os.path.join(self.shots, "Schermafbeelding %d.png" % n)), what)
        self.assertEqual(self.app.close(), 0)
        self.assertEqual(self.trashed(), [])


if __name__ == "__main__":
    unittest.main()
