"""The archive, the search and the text of screenshots in the real desktop
app under X, driven with keys and clicks from xdotool: an archived document
opened from the menu shows its images through the image scheme and becomes
the current document again; Ctrl+F finds a word of an archived chapter; the
text recognised in a watched screenshot reaches the X clipboard through
"Tekst kopiëren". The page reports its state when F9 is pressed (see PROBE)."""

import json
import os
import subprocess
import time
import unittest
import uuid

from desktop import BUILD_DIR, png_bytes, write_probe, xdotool
import test_desktop_writing as writing
from prerequisites import requires

TEXT_PNG = os.path.join(BUILD_DIR, "text_png")
# Tesseract reads at idle priority on a shared machine.
RECOGNITION_WAIT = 180

# F9: report the page's state, with the archive view's when it is open.
PROBE = r"""
(() => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const centre = (el) => {
    const box = el.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  };
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
  // An image's width once it has loaded: 0 when it failed, -1 while loading.
  const width = (img) => (img ? (img.complete ? img.naturalWidth : -1) : null);
  // The chapter the page last pointed out (the mark fades after a moment).
  let found = null;
  new MutationObserver((records) => {
    for (const r of records) if (r.target.classList?.contains("found")) found = r.target.dataset.id ?? null;
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["class"] });

  function archive() {
    const view = document.getElementById("archive-view");
    if (!view || view.hidden) return null;
    const doc = view.querySelector(".archive-doc");
    return {
      part: view.dataset.part,
      status: view.querySelector(".archive-status").textContent,
      entries: Array.from(view.querySelectorAll(".archive-list:not([hidden]) .archive-entry"), (el) => ({
        id: el.dataset.id, title: el.querySelector("strong").textContent,
        thumb: width(el.querySelector("img")), ...centre(el),
      })),
      hits: Array.from(view.querySelectorAll(".search-results:not([hidden]) .search-hit"), (el) => ({
        title: el.querySelector("strong").textContent,
        marks: Array.from(el.querySelectorAll("mark"), (m) => m.textContent), ...centre(el),
      })),
      opened: doc.hidden ? null : {
        title: doc.querySelector(".archive-doc-title").textContent,
        chapters: Array.from(doc.querySelectorAll(".archive-chapters .chapter"), (el) => ({
          id: el.dataset.id, text: el.querySelector(".text").innerText.trim(), image: width(el.querySelector(".shot img")),
          editable: el.querySelector(".text").isContentEditable || el.querySelectorAll(".chapter-tools button").length > 0,
        })),
      },
    };
  }
  function state() {
    return {
      archive: archive(),
      found,
      active: document.activeElement?.id ?? "",
      title: document.getElementById("title").value,
      chapters: Array.from(document.querySelectorAll("#chapters .chapter:not([hidden])"), (el) => ({
        id: el.dataset.id, text: el.querySelector(".text").innerText.trim(), image: width(el.querySelector(".shot img")),
      })),
      controls: Array.from(document.querySelectorAll("button, input, .shot"))
        .filter(shown)
        .map((el) => ({ label: el.getAttribute("aria-label") || el.textContent.trim(), chapter: el.closest(".chapter")?.dataset.id ?? null, ...centre(el) })),
      toasts: Array.from(document.querySelectorAll(".toast span"), (s) => s.textContent),
    };
  }
  window.addEventListener("keydown", (event) => {
    if (event.key !== "F9") return;
    event.preventDefault();
    report("state", state());
  }, true);
  (async () => {
    for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    report("ready", state());
  })();
})();
"""


def chapter(cid, text, image=None):
    return {"id": cid, "html": "<p>%s</p>" % text, "md": text, "image": image}


def shot_name():
    return "shot-%s.png" % str(uuid.uuid4()).upper()


class DesktopArchive(writing.WritingTestCase):
    def open_app(self):
        self.app = self.start(write_probe(os.path.join(self.tmp, "archive-probe.js"), {}, PROBE))
        self.app.report("ready")
        self.window = self.focused_window(self.app)

    STATE_SHOWN = ("archive", "chapters", "toasts", "active")

    def state_when(self, condition, message, timeout=20):
        return super().state_when(condition, message, timeout)

    def click_at(self, point):
        """Clicks the middle of an element the probe reported."""
        xdotool("mousemove", "--window", self.window, str(point["x"]), str(point["y"]))
        time.sleep(0.2)
        xdotool("click", "1")
        time.sleep(0.3)

    def archive_document(self, title, created, chapters, images=None):
        """Puts a document into the archive the way the store leaves one there:
        a folder "<seconds>-<UUID>" with doc.json, title.json and images/."""
        entry = "%d-%s" % (created // 1000, str(uuid.uuid4()).upper())
        folder = os.path.join(self.store, "archive", entry)
        os.makedirs(os.path.join(folder, "images"))
        for name, data in (images or {}).items():
            with open(os.path.join(folder, "images", name), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "doc.json"), "w") as f:
            json.dump({"created": created, "chapters": chapters}, f)
        with open(os.path.join(folder, "title.json"), "w") as f:
            json.dump({"title": title}, f)
        return entry

    def read_json(self, *parts):
        with open(os.path.join(*parts)) as f:
            return json.load(f)

    def test_an_archived_document_opens_with_its_images_and_becomes_current_again(self):
        shot = shot_name()
        trip = [chapter("g1", "De grachten bij avond", shot), chapter("g2", "Tweede dag")]
        entry = self.archive_document("Reis naar Gent", 1700000000000, trip, {shot: png_bytes(321, 123)})
        self.put_document([chapter("n1", "lopend werk")])
        with open(os.path.join(self.store, "current", "title.json"), "w") as f:
            json.dump({"title": "Nu bezig"}, f)
        self.open_app()

        self.click("Meer")
        self.click("Archief")
        state = self.state_when(lambda s: s["archive"] and s["archive"]["entries"]
                                and s["archive"]["entries"][0]["thumb"] != -1,
                                "the archive view did not list the archived document")
        [listed] = state["archive"]["entries"]
        self.assertEqual((listed["id"], listed["title"]), (entry, "Reis naar Gent"))
        # The thumbnail (64 CSS pixels) is a copy of the 321-pixel picture at the
        # smallest width the native side makes, not the picture itself.
        self.assertEqual(listed["thumb"], 160, "the first screenshot's thumbnail loads through the image scheme, sized")
        self.picture("desktop-archive-list.png")

        self.click_at(listed)
        state = self.state_when(lambda s: (s["archive"] or {}).get("opened")
                                and all(c["image"] != -1 for c in s["archive"]["opened"]["chapters"]),
                                "the archived document did not open")
        opened = state["archive"]["opened"]
        self.assertEqual(opened["title"], "Reis naar Gent")
        self.assertEqual([(c["id"], c["text"], c["image"], c["editable"]) for c in opened["chapters"]],
                         [("g1", "De grachten bij avond", 321, False), ("g2", "Tweede dag", None, False)],
                         "the chapters, read-only, with the screenshot loaded through the image scheme")
        self.picture("desktop-archive-document.png")

        self.click("Terughalen")
        state = self.state_when(lambda s: s["archive"] is None and [c["id"] for c in s["chapters"]] == ["g1", "g2"]
                                and s["chapters"][0]["image"] != -1,
                                "the archived document did not become the current one")
        self.assertEqual(state["chapters"][0]["image"], 321, "its screenshot moved along with it")
        self.assertEqual(state["title"], "Reis naar Gent")
        self.assertEqual([c["md"] for c in self.saved()["chapters"]], ["De grachten bij avond", "Tweede dag"])
        self.assertTrue(os.path.isfile(os.path.join(self.store, "current", "images", shot)))
        # The document that was current is in the archive now, with its title.
        [aside] = os.listdir(os.path.join(self.store, "archive"))
        self.assertNotEqual(aside, entry)
        self.assertEqual([c["md"] for c in self.read_json(self.store, "archive", aside, "doc.json")["chapters"]],
                         ["lopend werk"])
        self.assertEqual(self.read_json(self.store, "archive", aside, "title.json"), {"title": "Nu bezig"})
        self.quit(self.app)

    def test_ctrl_f_finds_a_word_of_an_archived_chapter(self):
        self.archive_document("Boodschappen", 1690000000000, [chapter("b1", "melk en brood")])
        self.archive_document("Reis naar Gent", 1700000000000,
                              [chapter("g1", "Eerste dag"), chapter("g2", "De grachten bij avond")])
        self.put_document([chapter("n1", "lopend werk")])
        self.open_app()

        self.keys("ctrl+f")
        self.state_when(lambda s: s["archive"] and s["active"] == "search", "Ctrl+F did not open the search")
        self.type("grachten")
        state = self.state_when(lambda s: (s["archive"] or {}).get("hits"), "the search found nothing")
        [hit] = state["archive"]["hits"]
        self.assertEqual(hit["title"], "Reis naar Gent")
        self.assertEqual([m.lower() for m in hit["marks"]], ["grachten"])
        self.picture("desktop-search-results.png")

        self.click_at(hit)
        state = self.state_when(lambda s: (s["archive"] or {}).get("opened") and s["found"], "the hit did not open its chapter")
        self.assertEqual(state["archive"]["opened"]["title"], "Reis naar Gent")
        self.assertEqual(state["found"], "g2")
        self.keys("Escape", "Escape", "Escape")
        self.state_when(lambda s: s["archive"] is None, "Escape did not step out of the archive view")
        self.quit(self.app)

    @requires(os.path.exists(TEXT_PNG), "text_png is not built")
    def test_the_text_of_a_watched_screenshot_is_copied_to_the_x_clipboard(self):
        desktop_dir = os.path.join(self.home, "Desktop")  # watched in a home without a screenshot tool
        os.makedirs(desktop_dir)
        self.put_document([])
        self.open_app()
        # Written beside the folder and moved in, as screenshot tools do.
        drawn = os.path.join(self.tmp, "Schermafbeelding.png")
        subprocess.run([TEXT_PNG, drawn, "1200", "300", "Pelikaan zwemt langs de haven"], check=True,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        os.rename(drawn, os.path.join(desktop_dir, "Schermafbeelding.png"))

        doc = self.saved_when(lambda d: d["chapters"] and d["chapters"][0].get("image"),
                              "the screenshot did not become a chapter")
        image = doc["chapters"][0]["image"]
        sidecar = os.path.join(self.store, "current", "ocr", image + ".json")
        self.wait_until(lambda: os.path.exists(sidecar), "the screenshot's text was not recognised",
                        timeout=RECOGNITION_WAIT)

        self.click("Afbeelding bekijken", button="3")
        self.click("Herkende tekst kopiëren")
        self.state_when(lambda s: "Herkende tekst gekopieerd." in s["toasts"], "the page did not say the text was copied")
        def clipboard():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                 timeout=10, env=self.env)
            return out.stdout if "Pelikaan" in out.stdout else None
        text = self.wait_until(clipboard, "the recognised text did not reach the X clipboard")
        self.assertIn("haven", text)
        self.quit(self.app)


if __name__ == "__main__":
    unittest.main()
