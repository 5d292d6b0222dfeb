"""The note window in the real desktop app: keys typed into a chapter end up
in "doc.json" as HTML and as Markdown."""

import json
import os
import time
import unittest
import uuid

from desktop import CARET_TO_END, DesktopTestCase, png_bytes, visible_windows, xdotool

# Reports the page's state once it has loaded its document, then puts the
# caret into the first chapter's text.
PROBE = CARET_TO_END + r"""
(async () => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  try {
    for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const editor = document.querySelector(".chapter .text");
    const image = document.querySelector(".chapter img");
    // A picture gets its address once it is in view.
    for (let i = 0; i < 100 && image && !image.hasAttribute("src"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    if (image && !image.complete) await new Promise((r) => image.addEventListener("load", r, { once: true }));
    report("page", {
      ready: document.body.classList.contains("ready"),
      libraries: [typeof TurndownService, typeof DOMPurify],
      title: document.querySelector("#title").value,
      imageWidth: image ? image.naturalWidth : null,
    });
    caretToEnd(editor);
    report("focused", { focused: document.activeElement === editor });
  } catch (error) {
    report("probeError", { message: String(error) });
  }
})();
"""


class DesktopPage(DesktopTestCase):
    def test_typed_text_is_saved_as_html_and_markdown(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        doc_path = self.put_document(
            [{"id": "C1", "html": "", "md": "", "image": shot, "url": "https://example.org/", "pageTitle": "Voorbeeld"}],
            {shot: png_bytes(31, 17)})
        probe = os.path.join(self.tmp, "page-probe.js")
        with open(probe, "w") as f:
            f.write(PROBE)
        app = self.start(probe)

        page = app.report("page")
        self.assertEqual(page["libraries"], ["function", "function"], "Turndown and DOMPurify load beside the page")
        self.assertTrue(page["ready"])
        self.assertRegex(page["title"], r"^Notities \d{1,2} december 2026 om \d{2}:\d{2}$")
        self.assertEqual(page["imageWidth"], 31)
        self.assertEqual(app.report("focused")["focused"], True)

        self.focused_window(app)
        xdotool("type", "--delay", "30", "Boodschappen voor ")
        xdotool("key", "ctrl+b")
        xdotool("type", "--delay", "30", "zaterdag")
        xdotool("key", "ctrl+b")

        def saved():
            with open(doc_path) as f:
                return json.load(f)["chapters"][0]
        deadline = time.monotonic() + 20
        chapter = saved()
        while "zaterdag" not in chapter["md"] and time.monotonic() < deadline:
            time.sleep(0.2)
            chapter = saved()
        self.assertEqual((chapter["id"], chapter["image"]), ("C1", shot))
        self.assertRegex(chapter["html"], r"Boodschappen voor( |&nbsp;)?<(b|strong)>(&nbsp;| )?zaterdag</(b|strong)>")
        self.assertRegex(chapter["md"], r"^Boodschappen voor\s?\*\*\s?zaterdag\*\*$")

        # Escape hides the window; the app keeps running until it is told to stop.
        xdotool("key", "Escape")
        self.wait_until(lambda: not visible_windows(), "Escape did not hide the window")
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
