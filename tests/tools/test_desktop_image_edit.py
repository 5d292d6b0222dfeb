"""Marking up a screenshot in the real window, with the pointer and the keys
as a user does (xdotool): crop, redaction, frame, highlight, arrow, label,
undo and redo, save; the
edit reopened and changed; cancelled; the original restored. The stored
pictures are decoded and their pixels checked."""

import os
import subprocess
import time
import unittest
import uuid

from desktop import DesktopTestCase, visible_windows, window_geometry, xdotool
from test_image_edit import decode_png, encode_png

# Reports, whenever the editor opens or closes, where its picture and the
# viewer's buttons are on the page (CSS pixels, one to a screen pixel under
# Xvfb).
PROBE = r"""
(async () => {
  "use strict";
  if (!location.href.startsWith("file:")) return;
  const report = (step, data = {}) => console.log("PAGELARK-TEST " + JSON.stringify({ step, ...data }));
  const rect = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  try {
    for (let i = 0; i < 400 && !document.body?.classList.contains("ready"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    report("page", { shot: rect(document.querySelector(".chapter .shot")) });
    // Where the pointer is on the page, so that the test finds the page's
    // place in the window.
    document.addEventListener("mousemove", (e) => report("pointer", { x: e.clientX, y: e.clientY }));
    let shown = null;
    for (;;) {
      await new Promise((r) => setTimeout(r, 100));
      const canvas = document.querySelector("#editor-canvas");
      const stage = document.querySelector("#editor-stage");
      const editing = !stage.hidden && !stage.hasAttribute("aria-busy");
      const viewer = document.querySelector("#viewer").open;
      const state = `${editing}/${viewer}/${document.querySelector("[data-viewer=restore]").hidden}`;
      if (state === shown) continue;
      shown = state;
      report("state", {
        editing, viewer,
        frame: rect(document.querySelector("#editor-frame")),
        width: canvas.width,
        restore: rect(document.querySelector("[data-viewer=restore]")),
        message: document.querySelector("#editor-message").textContent,
      });
    }
  } catch (error) {
    report("probeError", { message: String(error) });
  }
})();
"""

WIDTH, HEIGHT = 600, 400
SECRET = (100, 100, 200, 40)  # x, y, w, h of the red block


def inside(box, x, y):
    return box[0] <= x < box[0] + box[2] and box[1] <= y < box[1] + box[3]


def original_pixels():
    rows = []
    for y in range(HEIGHT):
        rows.append([(230, 0, 0) if inside(SECRET, x, y) else (40 + (x * 7 + y * 3) % 180, 120, 200)
                     for x in range(WIDTH)])
    return rows


class DesktopImageEdit(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.shots = os.environ.get("PAGELARK_SHOTS")
        self.original = "shot-%s.png" % str(uuid.uuid4()).upper()
        self.put_document([{"id": "C1", "html": "<p>Notitie</p>", "md": "Notitie", "image": self.original}],
                          {self.original: encode_png(WIDTH, HEIGHT, original_pixels())})
        probe = os.path.join(self.tmp, "probe.js")
        with open(probe, "w") as f:
            f.write(PROBE)
        self.app = self.start(probe)
        self.page = self.app.report("page")
        self.window = self.focused_window(self.app)
        self.origin = self.page_origin()

    def page_origin(self):
        """The screen point of the page's top left corner: the pointer is
        moved over the window and the page says where it felt it. A report
        counts once a move of 10 pixels shows as 10 pixels, so that a move
        felt earlier (the window appearing under the pointer) does not."""
        x, y = window_geometry(self.window)[:2]
        felt = None
        for step in range(20):
            point = (x + 120 + 10 * step, y + 160 + 10 * step)
            xdotool("mousemove", str(point[0]), str(point[1]))
            now = self.app.report("pointer", timeout=20)
            while not self.app.reports.empty():
                now = self.app.report("pointer", timeout=1)
            if felt and (now["x"] - felt[1]["x"], now["y"] - felt[1]["y"]) == (10, 10):
                return (point[0] - now["x"], point[1] - now["y"])
            felt = (point, now)
        self.fail("the page did not feel the pointer move")

    def picture(self, name):
        with open(os.path.join(self.store, "current", "images", name), "rb") as f:
            return decode_png(f.read())

    def exists(self, name):
        return os.path.exists(os.path.join(self.store, "current", "images", name))

    def screen(self, box, fx=0.5, fy=0.5):
        return (round(self.origin[0] + box["x"] + box["w"] * fx), round(self.origin[1] + box["y"] + box["h"] * fy))

    def state(self, **expected):
        """The probe's next report of the editor and viewer that matches."""
        while True:
            state = self.app.report("state", timeout=30)
            if all(state.get(k) == v for k, v in expected.items()):
                return state

    def at(self, state, x, y):
        """The screen point of picture point (x, y) in the open editor."""
        frame = state["frame"]
        scale = frame["w"] / state["width"]
        return (round(self.origin[0] + frame["x"] + x * scale), round(self.origin[1] + frame["y"] + y * scale))

    def drag(self, state, start, end):
        a, b = self.at(state, *start), self.at(state, *end)
        xdotool("mousemove", str(a[0]), str(a[1]), "mousedown", "1", "sleep", "0.15",
                "mousemove", str((a[0] + b[0]) // 2), str((a[1] + b[1]) // 2), "sleep", "0.15",
                "mousemove", str(b[0]), str(b[1]), "sleep", "0.15", "mouseup", "1")
        time.sleep(0.3)

    def key(self, *keys):
        for key in keys:
            xdotool("key", key)
            time.sleep(0.15)

    def click(self, point):
        xdotool("mousemove", str(point[0]), str(point[1]), "click", "1")

    def keep_shot(self, name):
        if self.shots:
            time.sleep(1)  # the web view shows what it drew a moment later
            os.makedirs(self.shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(self.shots, name)], check=False)

    def saved(self, condition, message):
        return self.wait_until(lambda: next((c for c in self.chapters() if condition(c)), None), message, 30)

    def test_crop_redact_undo_save_reopen_cancel_and_restore(self):
        self.click(self.screen(self.page["shot"]))
        self.state(viewer=True, editing=False)
        self.key("e")
        editor = self.state(editing=True)

        # Crop to x 50..549, y 50..349; redact the red block; a frame; undo, redo.
        self.drag(editor, (50, 50), (550, 350))
        self.key("Return", "x")
        self.drag(editor, (95, 95), (305, 145))
        self.key("r")
        self.drag(editor, (60, 200), (200, 300))
        self.key("m", "4")
        self.drag(editor, (320, 160), (540, 190))
        self.key("a", "2")
        self.drag(editor, (500, 320), (420, 250))
        self.key("t")
        self.click(self.at(editor, 260, 220))
        time.sleep(0.3)
        xdotool("type", "--delay", "40", "Let op")
        self.key("Return")
        self.key("ctrl+z", "ctrl+shift+z")
        self.keep_shot("image-edit-marked.png")
        self.key("ctrl+s")
        chapter = self.saved(lambda c: "edit" in c, "the edit was not saved")
        self.assertEqual(chapter["edit"]["original"], self.original)
        self.assertEqual([s["type"] for s in chapter["edit"]["steps"]], ["crop", "redact", "rect", "marker", "arrow", "text"])
        self.assertEqual(chapter["edit"]["steps"][-1]["text"], "Let op")
        crop = chapter["edit"]["steps"][0]
        first = chapter["image"]
        width, height, kinds, rows = self.picture(first)
        self.assertEqual((width, height), (crop["w"], crop["h"]))
        self.assertTrue(abs(crop["w"] - 500) <= 4 and abs(crop["h"] - 300) <= 4, crop)
        self.assertFalse([k for k in kinds if k in ("tEXt", "zTXt", "iTXt", "eXIf")])
        redact = chapter["edit"]["steps"][1]
        for y in range(redact["y"] - crop["y"], redact["y"] - crop["y"] + redact["h"]):
            for x in range(redact["x"] - crop["x"], redact["x"] - crop["x"] + redact["w"]):
                self.assertEqual(rows[y][x], (0, 0, 0), (x, y))
        # Nothing of the secret's own red (the frame drawn is another red).
        self.assertFalse(any(p == (230, 0, 0) for row in rows for p in row), "no pixel of the secret left")
        self.assertTrue(self.exists(self.original))

        # Reopened: it starts from the steps; undo takes the marks away.
        self.state(editing=False, viewer=True)
        self.key("e")
        editor = self.state(editing=True)
        self.key("ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+s")
        chapter = self.saved(lambda c: c.get("image") not in (first, self.original), "the changed edit was not saved")
        self.assertEqual([s["type"] for s in chapter["edit"]["steps"]], ["crop", "redact"])
        self.wait_until(lambda: not self.exists(first), "the replaced edit stayed after the save")
        second = chapter["image"]

        # Cancelled with Escape: nothing changes, the viewer stays.
        self.state(editing=False, viewer=True)
        self.key("e")
        editor = self.state(editing=True)
        self.key("x")
        self.drag(editor, (0, 0), (300, 300))
        self.key("Escape")
        viewer = self.state(editing=False, viewer=True)
        time.sleep(1)
        self.assertEqual(self.chapters()[0]["image"], second)

        # "Origineel herstellen" brings the original back and the edit goes.
        self.keep_shot("image-edit-viewer.png")
        self.click(self.screen(viewer["restore"]))
        self.saved(lambda c: c.get("image") == self.original and "edit" not in c, "the original did not come back")
        self.wait_until(lambda: not self.exists(second), "the edit stayed after the original came back")
        self.key("Escape")
        self.state(viewer=False)


if __name__ == "__main__":
    unittest.main()
