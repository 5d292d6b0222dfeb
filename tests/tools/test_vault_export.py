"""The export for Obsidian and Joplin, read back the way those tools read it:
YAML front matter, then Markdown whose pictures are relative paths."""

import os
import re
import zipfile

import yaml

from headless import HeadlessTestCase
from test_export_commands import png_bytes
import base64

CREATED = 1765876200000  # 2025-12-16 09:10:00 UTC


def front_matter(text):
    """The YAML block and the body of a note, as a front-matter reader splits them."""
    match = re.match(r"\A---\n(.*?)\n---\n(.*)\Z", text, re.S)
    assert match, text[:200]
    return yaml.safe_load(match.group(1)), match.group(2)


class VaultExport(HeadlessTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.assertEqual(self.app.ready(), {"ready": True})
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)

    def paste(self):
        answer = self.app.call("image:paste", base64.b64encode(png_bytes(30, 20)).decode(), "png")
        return answer["result"]["image"]

    def export(self, payload):
        target = os.path.join(self.out, "kluis.zip")
        self.app.send({"panel": target})
        answer = self.app.call("export:vault", payload, timeout=60)
        self.assertEqual(answer.get("result"), {"ok": True, "file": target}, answer)
        extracted = os.path.join(self.out, "uitgepakt")
        with zipfile.ZipFile(target) as archive:
            archive.extractall(extracted)
        return extracted

    def test_the_note_has_front_matter_visible_sources_and_pictures_beside_it(self):
        first, second = self.paste(), self.paste()
        title = 'Reis: "Gent" & [Brugge] #1'
        chapters = [
            {"id": "1", "html": "", "md": "Eerste dag", "image": first,
             "url": "https://example.org/gent?a=1&b=2", "pageTitle": "Gent [stad]"},
            {"id": "2", "html": "", "md": "Tweede dag", "image": second, "url": "https://example.net/brugge"},
            {"id": "3", "html": "", "md": "Zelfde pagina", "url": "https://example.org/gent?a=1&b=2",
             "pageTitle": "Gent [stad]"},
            {"id": "4", "html": "", "md": "Geen webpagina", "url": "ftp://example.org/x"},
        ]
        folder = self.export({"title": title, "fileBase": "reis", "created": CREATED, "chapters": chapters})
        self.assertEqual(sorted(os.listdir(folder)), ["reis"])
        note_folder = os.path.join(folder, "reis")
        self.assertEqual(sorted(os.listdir(note_folder)), ["assets", "reis.md"])
        with open(os.path.join(note_folder, "reis.md"), encoding="utf-8") as f:
            meta, body = front_matter(f.read())
        self.assertEqual(meta, {
            "title": title,
            "created": meta["created"],
            "source": "https://example.org/gent?a=1&b=2",
            "sources": ["https://example.org/gent?a=1&b=2", "https://example.net/brugge"],
            "tags": ["pagelark"],
        })
        self.assertEqual(str(meta["created"]).replace(" ", "T")[:19], "2025-12-16T09:10:00")

        pictures = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", body)
        self.assertEqual(pictures, ["assets/" + first, "assets/" + second])
        for picture in pictures:
            with self.subTest(picture):
                with open(os.path.join(note_folder, picture), "rb") as f:
                    self.assertEqual(f.read(), png_bytes(30, 20))
        links = re.findall(r"(?<!!)\[((?:\\.|[^\]])*)\]\(<([^>]+)>\)", body)
        self.assertEqual(links, [(r"Gent \[stad\]", "https://example.org/gent?a=1&b=2"),
                                 ("https://example.net/brugge", "https://example.net/brugge"),
                                 (r"Gent \[stad\]", "https://example.org/gent?a=1&b=2")])
        self.assertIn("# " + title, body)
        self.assertNotIn("ftp://", body)

    def test_without_pages_or_creation_time_the_front_matter_stays_valid(self):
        # A title cannot end the block or add keys of its own.
        title = "Losse gedachten\n---\nkwaad: ja\u0007\u007f\u0090 \\ einde"
        folder = self.export({"title": title, "fileBase": "los",
                              "chapters": [{"id": "1", "html": "", "md": "Alleen tekst"}]})
        with open(os.path.join(folder, "los", "los.md"), encoding="utf-8") as f:
            meta, body = front_matter(f.read())
        self.assertEqual(sorted(meta), ["created", "tags", "title"])
        self.assertEqual(meta["title"], title)
        self.assertEqual(meta["tags"], ["pagelark"])
        self.assertEqual(os.listdir(os.path.join(folder, "los", "assets")), [])
        self.assertIn("Alleen tekst", body)
