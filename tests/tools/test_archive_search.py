"""The archive and the search of pagelark-headless, on a real data folder."""

import base64
import glob
import json
import os
import subprocess

from headless import HeadlessTestCase
from test_export_commands import MISSING_IMAGE, png_bytes, tool

UNKNOWN_ENTRY = "Dit document staat niet (meer) in het archief."
INVALID_EXPORT = "Dit document kan niet veilig worden geëxporteerd."
INVALID_SEARCH = "Deze zoekopdracht kan niet worden uitgevoerd."


def chapter(cid, text, image=None, url=None, page_title=None):
    return {"id": cid, "html": "<p>%s</p>" % text, "md": text, "image": image, "url": url,
            "pageTitle": page_title}


class ArchiveAndSearch(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})

    def ok(self, method, *args):
        answer = self.app.call(method, *args)
        self.assertIn("result", answer, answer)
        return answer["result"]

    def save(self, title, *chapters, created=1.72e12):
        self.ok("doc:save", {"created": created, "chapters": list(chapters)}, title)

    def archive_two(self):
        """Archives a travel log with a screenshot, then a shopping list."""
        image = self.ok("image:paste", base64.b64encode(png_bytes(40, 30)).decode(), "png")["image"]
        self.save("Reis naar Amsterdam",
                  chapter("a1", "De grachten bij avond", image, "https://example.org/kanalen", "Waterwegen gids"),
                  chapter("a2", "Tweede dag"), created=1.70e12)
        self.ok("doc:new")
        self.save("Boodschappen", chapter("b1", "melk en brood"), created=1.71e12)
        self.ok("doc:new")
        listed = self.ok("archive:list")
        self.assertEqual([(e["title"], e["chapters"]) for e in listed],
                         [("Boodschappen", 1), ("Reis naar Amsterdam", 2)], "newest first")
        return {e["title"]: e for e in listed}, image

    def search_documents(self, text):
        return [(hit["document"], hit["chapter"]) for hit in self.ok("search:query", text)]

    def test_archived_documents_are_listed_opened_exported_and_restored(self):
        entries, image = self.archive_two()
        trip = entries["Reis naar Amsterdam"]
        self.assertEqual(trip["firstImage"], image)
        self.assertEqual(trip["imageBase"], "pagelark-image://archive/%s/" % trip["id"])

        opened = self.ok("archive:get", trip["id"])
        self.assertEqual(opened["title"], "Reis naar Amsterdam")
        self.assertEqual([c["md"] for c in opened["doc"]["chapters"]], ["De grachten bij avond", "Tweede dag"])

        target = os.path.join(self.tmp, "reis.zip")
        self.app.send({"panel": target})
        payload = {"title": "Reis", "fileBase": "reis", "document": trip["id"], "chapters": opened["doc"]["chapters"]}
        self.assertEqual(self.ok("export:markdown", payload), {"ok": True, "file": target})
        names = subprocess.run(["unzip", "-Z1", target], check=True, capture_output=True).stdout.decode().split()
        self.assertIn("reis/images/" + image, names)

        # Work in progress is archived, not lost, when an old document comes back.
        self.save("Nu bezig", chapter("c1", "lopend werk"))
        restored = self.ok("archive:restore", trip["id"])
        self.assertEqual(restored["title"], "Reis naar Amsterdam")
        self.assertEqual(len(restored["doc"]["chapters"]), 2)
        with open(os.path.join(self.root, "current", "doc.json")) as f:
            self.assertEqual(json.load(f)["chapters"][0]["md"], "De grachten bij avond")
        self.assertTrue(os.path.isfile(os.path.join(self.root, "current", "images", image)))
        self.assertEqual(sorted(e["title"] for e in self.ok("archive:list")), ["Boodschappen", "Nu bezig"])
        self.assertEqual(self.ok("doc:title"), "Reis naar Amsterdam")
        # The restored document is the current one in the index too.
        self.assertEqual(self.search_documents("grachten"), [("current", "a1")])
        # A late save of the document it replaced changes nothing.
        stale = self.app.call("doc:save", {"created": 1.72e12, "chapters": [chapter("c1", "te laat")]})
        self.assertIn("al gearchiveerd", stale.get("error", ""), stale)
        with open(os.path.join(self.root, "current", "doc.json")) as f:
            self.assertEqual(json.load(f)["chapters"][0]["md"], "De grachten bij avond")

    def test_pdf_and_copy_of_an_archived_document_carry_its_own_screenshot(self):
        entries, image = self.archive_two()
        trip = entries["Reis naar Amsterdam"]["id"]
        chapters = self.ok("archive:get", trip)["doc"]["chapters"]
        payload = {"title": "Reis", "fileBase": "reis", "document": trip, "chapters": chapters}
        archived = os.path.join(self.root, "archive", trip, "images", image)
        with open(archived, "rb") as f:
            archived_bytes = f.read()
        # Another picture under the same name in the current document is not the one taken.
        decoy = png_bytes(64, 48)
        with open(os.path.join(self.root, "current", "images", image), "wb") as f:
            f.write(decoy)

        target = os.path.join(self.tmp, "reis.pdf")
        self.app.send({"panel": target})
        self.assertEqual(self.app.call("export:pdf", payload, timeout=60)["result"], {"ok": True, "file": target})
        listed = tool("pdfimages", "-list", target).decode().splitlines()[2:]
        self.assertEqual([row.split()[3:5] for row in listed], [["40", "30"]], listed)

        self.assertEqual(self.ok("export:copy", payload), {"ok": True})
        html = self.app.platform("clipboard")["html"]
        self.assertIn('<img src="data:image/png;base64,%s">' % base64.b64encode(archived_bytes).decode(), html)
        self.assertNotIn(base64.b64encode(decoy).decode(), html)

        # Once the archived screenshot is gone, every export says so and writes nothing.
        os.remove(archived)
        missing = os.path.join(self.tmp, "weg")
        self.app.send({"panel": missing + ".zip"})
        for method in ("export:markdown", "export:pdf", "export:copy"):
            with self.subTest(method):
                self.assertEqual(self.app.call(method, payload, timeout=60).get("error"), MISSING_IMAGE)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["home", "reis.pdf", "root"])

    def test_search_finds_chapter_text_page_titles_and_urls_of_archived_documents(self):
        entries, _ = self.archive_two()
        trip = entries["Reis naar Amsterdam"]["id"]
        rows = {
            "chapter text": "grachten",
            "page title": "Waterwegen",
            "url": "kanalen",
        }
        for name, word in rows.items():
            with self.subTest(name):
                hits = self.ok("search:query", word)
                self.assertEqual([(h["document"], h["chapter"], h["title"]) for h in hits],
                                 [(trip, "a1", "Reis naar Amsterdam")])
                marked = [p["text"] for part in ("excerpt", "pageTitle", "url") for p in hits[0][part] if p["match"]]
                self.assertTrue(any(word.lower() in m.lower() for m in marked), hits[0])
        # The current document is searched as well, once saved.
        self.save("", chapter("c1", "zoekwoord vandaag"))
        self.assertEqual(self.search_documents("zoekwoord"), [("current", "c1")])

    def test_a_damaged_index_is_rebuilt_without_an_error(self):
        self.archive_two()
        self.assertEqual(self.app.close(), 0)
        # The index is this machine's cache, never part of the data folder.
        self.assertFalse(os.path.exists(os.path.join(self.root, "search.sqlite")))
        indexes = glob.glob(os.path.join(self.home, ".cache", "pagelark", "*", "search.sqlite"))
        self.assertEqual(len(indexes), 1)
        with open(indexes[0], "wb") as f:
            f.write(b"dit is geen database" * 100)
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.assertEqual(len(self.search_documents("grachten")), 1)

    def test_deleting_moves_the_entry_to_the_trash(self):
        entries, _ = self.archive_two()
        shop = entries["Boodschappen"]["id"]
        self.assertEqual(self.ok("archive:delete", shop), True)
        trashed = self.app.platform("trash")
        self.assertEqual(trashed["path"], os.path.join(self.root, "archive", shop))
        self.assertFalse(os.path.exists(trashed["path"]))
        self.assertEqual([e["title"] for e in self.ok("archive:list")], ["Reis naar Amsterdam"])
        self.assertEqual(self.search_documents("melk"), [])

    def test_names_that_leave_the_archive_are_refused(self):
        self.archive_two()
        outside = os.path.join(self.tmp, "elders")
        os.makedirs(os.path.join(outside, "images"))
        with open(os.path.join(outside, "doc.json"), "w") as f:
            json.dump({"created": 1, "chapters": []}, f)
        hostile = ["current", "../current", "../../elders", outside, "..", "", "1-../../x", 7]
        for name in hostile:
            for method in ("archive:get", "archive:restore", "archive:delete"):
                with self.subTest(method=method, name=name):
                    self.assertEqual(self.app.call(method, name), {"id": self.app.next_id - 1, "error": UNKNOWN_ENTRY})
        payload = {"title": "x", "fileBase": "x", "document": "../current", "chapters": []}
        self.assertEqual(self.app.call("export:copy", payload)["error"], INVALID_EXPORT)
        self.assertTrue(os.path.isdir(outside))
        self.assertEqual(len(self.ok("archive:list")), 2)

    def test_search_arguments_are_checked(self):
        rows = {"no text": [], "a number": [5], "too long": ["a" * 1001]}
        for name, args in rows.items():
            with self.subTest(name):
                self.assertEqual(self.app.call("search:query", *args).get("error"), INVALID_SEARCH)
        self.assertEqual(self.ok("search:query", '"(NEAR* OR'), [])

    def test_the_title_is_kept_beside_the_document(self):
        self.assertIsNone(self.ok("doc:title"), "no title before one is saved")
        self.save("Reis", chapter("a", "eerste"))
        title_file = os.path.join(self.root, "current", "title.json")
        with open(title_file) as f:
            self.assertEqual(json.load(f), {"title": "Reis"})
        # A save without a title leaves it; one that the store cannot keep
        # changes nothing at all.
        self.ok("doc:save", {"created": 1.7e12, "chapters": [chapter("a", "tweede")]})
        self.assertEqual(self.ok("doc:title"), "Reis")
        for bad in ("regel\neen", "x" * 1001):
            answer = self.app.call("doc:save", {"created": 1.7e12, "chapters": [chapter("a", "derde")]}, bad)
            self.assertIn("error", answer)
        with open(os.path.join(self.root, "current", "doc.json")) as f:
            self.assertEqual(json.load(f)["chapters"][0]["md"], "tweede")
        self.assertEqual(self.ok("doc:title"), "Reis")
