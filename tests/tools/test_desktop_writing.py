"""Writing in the real desktop app (WebKitGTK under X), with keys and clicks
from xdotool: undo and redo, Markdown typing shortcuts, deleting and
restoring chapters, the caret never behind the formatting bar, the caret
after a new document and after Enter in the title, and the screenshot
viewer. The page reports its state when F9 is pressed (see PROBE)."""

import json
import os
import subprocess
import time
import unittest
import uuid

from desktop import CARET_TO_END, DesktopTestCase, png_bytes, visible_windows, write_probe, xdotool

# F9: report the page's state. F10: announce the screenshot PROBE.shot as a
# new capture. F8: put the caret at the end of the last chapter.
PROBE = CARET_TO_END + r"""
(() => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const centre = (el) => {
    const box = el.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  };
  function caret() {
    const selection = getSelection();
    if (!selection.rangeCount) return null;
    const range = selection.getRangeAt(0).cloneRange();
    range.collapse(false);
    let box = range.getClientRects()[0];
    if (!box) {
      const node = selection.focusNode;
      box = (node.nodeType === 1 ? node : node.parentElement).getBoundingClientRect();
    }
    return { top: box.top, bottom: box.bottom };
  }
  function state() {
    const scroller = document.getElementById("scroller").getBoundingClientRect();
    const bar = document.getElementById("formatbar");
    const viewer = document.getElementById("viewer");
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    return {
      chapters: Array.from(document.querySelectorAll(".chapter"), (el) => ({
        id: el.dataset.id, hidden: el.hidden, text: el.querySelector(".text").innerText,
        parts: Array.from(el.children).filter((c) => !c.hidden).map((c) => c.className),
        image: el.querySelector(".shot img")?.naturalWidth ?? null,
      })),
      active: { id: document.activeElement.id, chapter: document.activeElement.closest(".chapter")?.dataset.id ?? null,
        text: document.activeElement.classList.contains("text") },
      caret: caret(),
      visible: { top: scroller.top, bottom: bar.hidden ? scroller.bottom : Math.min(scroller.bottom, bar.getBoundingClientRect().top) },
      viewer: { open: viewer.open, level: document.getElementById("viewer-level").textContent },
      title: document.getElementById("title").value,
      controls: Array.from(document.querySelectorAll("button, input, .text, .shot"))
        .filter(shown)
        .map((el) => ({ label: el.getAttribute("aria-label") || el.textContent.trim(), chapter: el.closest(".chapter")?.dataset.id ?? null, ...centre(el) })),
      toasts: Array.from(document.querySelectorAll(".toast span"), (s) => s.textContent),
      scrollTop: document.getElementById("scroller").scrollTop,
      texts: Array.from(document.querySelectorAll(".chapter .text"), (el) => {
        const box = el.getBoundingClientRect();
        return { chapter: el.closest(".chapter").dataset.id, left: box.left, top: box.top, width: box.width, height: box.height };
      }),
    };
  }
  window.addEventListener("keydown", (event) => {
    if (event.key === "F9") {
      event.preventDefault();
      report("state", state());
    } else if (event.key === "F10") {
      event.preventDefault();
      window.__pagelarkEvent("shot:new", { image: PROBE.shot, url: "https://example.org/", pageTitle: "Voorbeeld" });
    } else if (event.key === "F8") {
      event.preventDefault();
      const editors = document.querySelectorAll(".chapter:not([hidden]) .text");
      caretToEnd(editors[editors.length - 1]);
    }
  }, true);
  (async () => {
    for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    report("ready", state());
  })();
})();
"""


class WritingTestCase(DesktopTestCase):
    """Starts the app with the probe and drives it; the tests are below and
    in test_desktop_shell.py."""

    def put_document(self, chapters, images=None):
        self.doc_path = super().put_document(chapters, images)

    def open_app(self, shot=None):
        probe = write_probe(os.path.join(self.tmp, "writing-probe.js"), {"shot": shot}, PROBE)
        self.app = self.start(probe)
        self.app.report("ready")
        self.window = self.focused_window(self.app)

    def wait_until(self, condition, message, timeout=20):
        return super().wait_until(condition, message, timeout)

    def keys(self, *names):
        for name in names:
            xdotool("key", "--clearmodifiers", name)
            time.sleep(0.08)

    def type(self, text):
        xdotool("type", "--delay", "40", text)
        time.sleep(0.1)

    def state(self):
        time.sleep(0.3)
        self.keys("F9")
        return self.app.report("state")

    # What a failed state_when shows of the last state.
    STATE_SHOWN = ("viewer", "active", "caret", "visible")

    def state_when(self, condition, message, timeout=15):
        """The page's state once `condition` holds of it."""
        deadline = time.monotonic() + timeout
        while True:
            state = self.state()
            if condition(state):
                return state
            if time.monotonic() > deadline:
                self.fail("%s: %r" % (message, {k: state.get(k) for k in self.STATE_SHOWN}))

    def click(self, label, chapter=None, button="1", repeat=1):
        """Clicks the control named `label` once it shows (a menu may take a moment on a busy machine)."""
        deadline = time.monotonic() + 15
        while True:
            state = self.state()
            matches = [c for c in state["controls"] if c["label"] == label and (chapter is None or c["chapter"] == chapter)]
            if matches or time.monotonic() > deadline:
                break
        self.assertTrue(matches, "no control %r in %r" % (label, [c["label"] for c in state["controls"]]))
        xdotool("mousemove", "--window", self.window, str(matches[0]["x"]), str(matches[0]["y"]))
        time.sleep(0.2)
        xdotool("click", "--repeat", str(repeat), "--delay", "90", button)
        time.sleep(0.3)

    def saved(self):
        with open(self.doc_path) as f:
            return json.load(f)

    def saved_when(self, condition, message):
        def check():
            try:
                doc = self.saved()
            except (OSError, ValueError):
                return None
            return doc if condition(doc) else None
        try:
            return self.wait_until(check, message)
        except AssertionError:
            raise AssertionError("%s; saved: %r" % (message, self.saved()))

    def picture(self, name):
        """A picture of the window, for looking at by eye, into $PAGELARK_SHOTS."""
        folder = os.environ.get("PAGELARK_SHOTS")
        if folder:
            subprocess.run(["import", "-window", self.window, os.path.join(folder, name)], check=False, timeout=30)

    def assert_caret_shown(self, state, what):
        caret, visible = state["caret"], state["visible"]
        self.assertIsNotNone(caret, what)
        self.assertTrue(visible["top"] <= caret["top"] and caret["bottom"] <= visible["bottom"],
                        "%s: caret %r outside the visible part %r" % (what, caret, visible))


class DesktopWriting(WritingTestCase):
    def test_undo_redo_and_markdown_shortcuts(self):
        self.put_document([{"id": "A", "html": "", "md": ""}])
        self.open_app()
        self.keys("F8")
        self.type("## Boodschappen")
        self.keys("Return", "minus", "space")  # xdotool's type leaves out "-" on this keymap
        self.type("melk")
        self.saved_when(lambda d: d["chapters"][0]["html"].startswith("<h2>Boodschappen</h2><ul><li>melk</li></ul>"),
                        "the Markdown marks did not make a heading and a list")
        self.assertEqual(self.saved()["chapters"][0]["md"], "## Boodschappen\n\n- melk")
        self.keys("Return", "Return")
        self.type("een  twee ")
        doc = self.saved_when(lambda d: "twee" in d["chapters"][0]["md"], "the typed text was not saved")
        self.assertNotIn("\u00a0", doc["chapters"][0]["md"])
        self.assertNotIn("&nbsp;", doc["chapters"][0]["html"])

        steps = [("ctrl+z", False), ("ctrl+shift+z", True), ("ctrl+z", False), ("ctrl+y", True)]
        for key, present in steps:
            self.keys(key)
            self.saved_when(lambda d: ("twee" in d["chapters"][0]["md"]) == present, "%s did not reach the saved text" % key)
            self.assertEqual("twee" in self.state()["chapters"][0]["text"], present, key)
        self.assertIn("Boodschappen", self.saved()["chapters"][0]["md"])

    def test_deleted_chapter_comes_back_with_ctrl_z_and_a_double_click_deletes_one(self):
        self.put_document([{"id": c, "html": "<p>%s</p>" % c, "md": c} for c in ("A", "B", "C")])
        self.open_app()
        shown = lambda s: [c["id"] for c in s["chapters"] if not c["hidden"]]
        self.click("Hoofdstuk verwijderen", chapter="A", repeat=2)
        self.state_when(lambda s: "A" not in shown(s), "the chapter was not deleted")
        time.sleep(1)
        self.assertEqual(shown(self.state()), ["B", "C"], "a double click deleted more than one chapter")
        self.keys("ctrl+z")
        state = self.state_when(lambda s: shown(s) == ["A", "B", "C"], "Ctrl+Z did not bring the chapter back")
        self.assertEqual(state["active"]["chapter"], "A", "the restored chapter has the caret")

    def test_the_caret_stays_above_the_formatting_bar_in_the_smallest_window(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        lines = "".join("<p>regel %d</p>" % i for i in range(14))
        self.put_document([{"id": "A", "html": lines, "md": "regel"}, {"id": "B", "html": lines, "md": "regel"}],
                          {shot: png_bytes(300, 700)})
        self.open_app(shot=shot)
        xdotool("windowsize", "--sync", self.window, "280", "250")
        time.sleep(0.5)
        self.keys("F8", "Return")
        self.type("onderaan")
        self.assert_caret_shown(self.state(), "typing at the end of the last chapter")
        self.keys("ctrl+Return")
        self.type("nieuw hoofdstuk")
        self.assert_caret_shown(self.state(), "a chapter made with Ctrl+Enter")
        self.keys("F10")
        time.sleep(1.5)
        state = self.state()
        self.assert_caret_shown(state, "a new screenshot")
        # The screenshot does not take the caret from the chapter being written.
        active = next(c for c in state["chapters"] if c["id"] == state["active"]["chapter"])
        self.assertIn("nieuw hoofdstuk", active["text"])
        chapter = state["chapters"][-1]
        self.assertEqual(chapter["image"], 300, "the new screenshot's image loaded")
        self.assertEqual(chapter["parts"], ["chapter-tools", "text", "shot", "source"], "text, screenshot, source")
        self.picture("desktop-280x250-new-shot.png")

    def test_new_document_and_enter_in_the_title_put_the_caret_where_writing_starts(self):
        self.put_document([{"id": "A", "html": "<p>Oud</p>", "md": "Oud"}])
        self.open_app()
        self.click("Meer")
        self.click("Nieuw document")
        self.click("Nieuw document")  # the button of the dialog that asks first
        self.type("Eerste woorden")
        doc = self.saved_when(lambda d: d["chapters"] and d["chapters"][0]["md"] == "Eerste woorden",
                              "the first typed words did not go into the new document's text")
        self.assertNotEqual(doc["created"], 1797379200000.5)
        state = self.state()
        self.assertRegex(state["title"], r"^Notities \d")

        self.click("Titel van het document")
        self.keys("End", "Return")
        self.type("Dus ")
        self.saved_when(lambda d: d["chapters"][0]["md"] == "Dus Eerste woorden", "Enter in the title did not go to the text")
        self.assertRegex(self.state()["title"], r"^Notities \d")

    def screenshots_while_away(self, count):
        """Opens the app on one text chapter, then lets `count` screenshots
        land in the watched folder while another application has the
        keyboard; they must not take it. Returns where the first chapter's
        text was at the start, with the list scrolled to the top."""
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
        folder = os.path.join(self.home, "Pictures", "Screenshots")
        os.makedirs(folder)
        self.put_document([{"id": "A", "html": "<p>Eerste hoofdstuk</p><p>met wat tekst</p>", "md": "Eerste hoofdstuk"}])
        self.open_app()
        box = next(t for t in self.state()["texts"] if t["chapter"] == "A")
        other = subprocess.Popen(["xterm", "-title", "Elders", "-geometry", "40x10+0+0"])
        self.addCleanup(lambda: (other.kill(), other.wait()))
        elsewhere = self.wait_until(lambda: visible_windows("^Elders$"), "the other window did not show")[0]
        xdotool("windowfocus", "--sync", elsewhere)
        for i in range(count):
            with open(os.path.join(folder, "Schermafbeelding %d.png" % i), "wb") as f:
                f.write(png_bytes(600, 900, (200, 40 + 60 * i, 40)))
            self.wait_until(lambda: len(self.chapters()) == i + 2 or None, "screenshot %d did not become a chapter" % i)
        time.sleep(0.5)
        self.assertEqual(xdotool("getwindowfocus").stdout.strip(), elsewhere, "a screenshot took the keyboard")
        return box

    def test_back_from_elsewhere_the_first_words_go_to_the_new_screenshot(self):
        self.screenshots_while_away(1)
        xdotool("windowfocus", "--sync", self.window)
        self.type("over deze pagina")
        doc = self.saved_when(lambda d: "over deze pagina" in d["chapters"][-1]["md"],
                              "the words typed on coming back are not in the new screenshot's chapter")
        self.assertEqual(doc["chapters"][0]["md"], "Eerste hoofdstuk")

    def test_after_screenshots_arrive_a_click_lands_where_it_is_made(self):
        box = self.screenshots_while_away(3)
        # A few pixels above the first chapter's text, still inside its block.
        x, y = int(box["left"] + box["width"] / 2), int(box["top"] - 4)
        # Back in the window: the wheel up to the first chapter, then a click
        # that also gives the window the focus, and typing.
        xdotool("mousemove", "--window", self.window, str(x), str(y + 200))
        xdotool("click", "--repeat", "40", "--delay", "20", "4")
        time.sleep(0.5)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, str(x), str(y))
        # Under Xvfb without a window manager the web view now and then drops
        # the first press after the window took the focus; that press never
        # reaches the page, so it is made again.
        for _ in range(3):
            xdotool("click", "1")
            time.sleep(0.3)
            state = self.state()
            if state["active"]["text"]:
                break
        self.assertEqual(state["active"]["chapter"], "A", "the click did not put the caret in the chapter clicked")
        self.type("nieuwe woorden")
        state = self.state()
        self.assertFalse(state["viewer"]["open"], "the click opened the viewer")
        # The view stays at the first chapter (the engine may scroll a few
        # pixels to give the caret its margin).
        first = next(t for t in state["texts"] if t["chapter"] == "A")
        self.assertTrue(state["visible"]["top"] <= first["top"] + first["height"] and first["top"] < state["visible"]["top"] + 100,
                        "the view jumped away from the first chapter: %r, visible %r" % (first, state["visible"]))
        self.assertIn("nieuwe woorden", state["chapters"][0]["text"], "the typed words are not in the chapter clicked")
        doc = self.saved_when(lambda d: "nieuwe woorden" in d["chapters"][0]["md"], "the typed words were not saved there")
        self.assertEqual(len(doc["chapters"]), 4)
        time.sleep(1)
        self.picture("desktop-click-after-screenshots.png")

    def test_a_click_on_a_screenshot_shows_it_in_the_window(self):
        shot = "shot-%s.png" % str(uuid.uuid4()).upper()
        self.put_document([{"id": "A", "html": "<p>Kijk</p>", "md": "Kijk", "image": shot}], {shot: png_bytes(900, 700)})
        self.open_app()
        # The chapter shows a copy as wide as its column (at most the picture's
        # own 900 pixels); the viewer shows the picture itself.
        self.wait_until(lambda: 0 < (self.state()["chapters"][0]["image"] or 0) <= 900, "the screenshot did not load")
        self.click("Afbeelding bekijken")
        state = self.state_when(lambda s: s["viewer"]["open"] and s["viewer"]["level"], "the viewer did not open")
        self.assertRegex(state["viewer"]["level"], r"^\d+%$")
        self.keys("1")
        self.state_when(lambda s: s["viewer"]["level"] == "100%", "1 did not show the real size")
        self.keys("minus")
        self.state_when(lambda s: s["viewer"]["level"] == "80%", "- did not zoom out")
        self.keys("Escape")
        self.state_when(lambda s: not s["viewer"]["open"], "Escape did not close the viewer")
        self.assertTrue(visible_windows(pid=self.app.proc.pid), "Escape closed the viewer, not the window")


if __name__ == "__main__":
    unittest.main()
