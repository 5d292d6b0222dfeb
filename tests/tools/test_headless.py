"""The headless driver's contract, exercised as a separate process."""

import json
import os
import unittest

from headless import HeadlessTestCase


class HeadlessContract(HeadlessTestCase):
    def test_ready_then_init_then_clean_exit(self):
        app = self.start("--screenshots", "/tmp/shots")
        self.assertEqual(app.ready(), {"ready": True})
        answer = app.call("init")
        result = answer["result"]
        self.assertEqual(set(result), {"version", "buildDate", "doc", "imageBase", "screenshotDir", "settings"})
        self.assertEqual(result["screenshotDir"], "/tmp/shots")
        self.assertEqual(result["imageBase"], "pagelark-image://local/")
        self.assertIsNone(result["buildDate"])
        self.assertEqual(app.close(), 0)

    def test_invalid_and_unknown_requests(self):
        app = self.start()
        app.ready()
        app.send({"id": 1, "body": "init"})
        app.send({"id": 2, "body": {"method": 5}})
        app.send({"id": 3, "body": {"method": "Init"}})
        self.assertEqual(app.answer(1), {"id": 1, "error": "Invalid request"})
        self.assertEqual(app.answer(2), {"id": 2, "error": "Invalid request"})
        self.assertIn("error", app.answer(3))
        self.assertEqual(app.close(), 0)

    def test_every_request_is_answered_before_exit(self):
        app = self.start()
        app.ready()
        ids = [app.request("init") for _ in range(50)]
        app.proc.stdin.close()
        answered = [app.answer(i)["id"] for i in ids]
        self.assertEqual(sorted(answered), ids)
        self.assertEqual(app.close(), 0)

    def test_unreadable_document_gives_an_alert_and_status_1(self):
        os.makedirs(os.path.join(self.root, "current"))
        doc = os.path.join(self.root, "current", "doc.json")
        with open(doc, "w") as f:
            f.write("{broken")
        app = self.start()
        self.assertEqual(app.ready(), {"alert": "Het bewaarde document kan niet worden gelezen. "
                                                "Pagelark overschrijft het niet."})
        self.assertEqual(app.close(), 1)
        with open(doc) as f:
            self.assertEqual(f.read(), "{broken")

    def test_a_second_app_on_the_same_notes_is_refused_until_the_first_ends(self):
        first = self.start()
        first.ready()
        first.call("doc:save", {"created": 1.5, "chapters": [{"id": "A", "html": "<p>Eerst</p>", "md": "Eerst"}]})
        second = self.start()
        self.assertEqual(second.ready(), {"alert": "Pagelark is al geopend met dezelfde notities, bijvoorbeeld in "
                                                   "een andere sessie. Sluit die Pagelark eerst, zodat er niets "
                                                   "verloren gaat."})
        self.assertEqual(second.close(), 1)
        # A first that ends without cleaning up, as after a crash, leaves
        # nothing behind that keeps the notes closed.
        first.proc.kill()
        first.close()
        third = self.start()
        self.assertEqual(third.ready(), {"ready": True})
        self.assertEqual([c["id"] for c in third.call("init")["result"]["doc"]["chapters"]], ["A"])
        self.assertEqual(third.close(), 0)

    def test_output_is_one_compact_object_per_line(self):
        app = self.start()
        app.ready()
        app.answer(app.request("init"))
        self.assertEqual(app.close(), 0)
        self.assertGreaterEqual(len(app.raw), 2)
        for raw in app.raw:
            text = raw.decode("utf-8")
            self.assertTrue(text.endswith("\n"))
            compact = json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)
            self.assertEqual(text[:-1], compact)

    def test_legacy_folder_is_imported(self):
        legacy = os.path.join(self.tmp, "legacy")
        os.makedirs(os.path.join(legacy, "current", "images"))
        doc = {"created": 1.5, "chapters": [{"id": "a", "html": "<p>x</p>", "md": "x"}]}
        with open(os.path.join(legacy, "current", "doc.json"), "w") as f:
            json.dump(doc, f)
        app = self.start("--legacy", legacy)
        app.ready()
        self.assertEqual(app.call("init")["result"]["doc"], doc)
        self.assertEqual(app.close(), 0)


if __name__ == "__main__":
    unittest.main()
