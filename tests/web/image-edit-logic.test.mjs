// The steps of a picture's edit without a browser: the geometry of a drag,
// undo and redo, the steps read back from a document, the line density.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { sourceDir } from "./harness.mjs";

const require = createRequire(import.meta.url);
const edit = require(path.join(sourceDir, "web", "image-edit-logic.js"));

test("a drag becomes a rectangle of whole pixels inside the picture", () => {
  const cases = [
    ["dragged up and left", { x: 50.6, y: 40.2 }, { x: 10.4, y: 5.9 }, { x: 10, y: 5, w: 41, h: 36 }],
    ["beyond the picture's edges", { x: -30, y: -10 }, { x: 500, y: 90 }, { x: 0, y: 0, w: 200, h: 90 }],
    ["a click has no area", { x: 20, y: 20 }, { x: 20, y: 20 }, null],
    ["wholly outside", { x: 300, y: 10 }, { x: 400, y: 50 }, null],
  ];
  for (const [name, a, b, expected] of cases) assert.deepEqual(edit.rectBetween(a, b, 200, 100), expected, name);
});

test("undo and redo walk the steps; a new step drops what was undone", () => {
  const history = new edit.History([{ type: "crop", x: 0, y: 0, w: 5, h: 5 }]);
  history.push({ type: "redact", x: 1, y: 1, w: 2, h: 2 });
  assert.ok(history.undo() && history.undo());
  assert.equal(history.undo(), false, "nothing before the first step");
  assert.ok(history.redo());
  assert.deepEqual(history.steps.map((s) => s.type), ["crop"]);
  history.push({ type: "marker", x: 1, y: 1, w: 3, h: 3, color: "#ffd60a" });
  assert.equal(history.canRedo, false);
  assert.deepEqual(history.steps.map((s) => s.type), ["crop", "marker"]);
});

test("steps read back from a document keep only what this editor draws", () => {
  const steps = edit.checkedSteps([
    { type: "crop", x: 10, y: 10, w: 50, h: 40 },
    { type: "redact", x: -5, y: 0, w: 20, h: 500 },
    { type: "rect", x: 0, y: 0, w: 10, h: 10, color: "url(javascript:x)", width: 1e9 },
    { type: "text", x: 4, y: 4, text: "x".repeat(500), color: "#1a1a1a", size: 18 },
    { type: "text", x: 4, y: 4, text: "   ", color: "#1a1a1a", size: 18 },
    { type: "arrow", x1: 0, y1: 0, x2: "9", y2: 9, width: 3 },
    { type: "script" },
    null,
  ], 100, 80);
  assert.deepEqual(steps, [
    { type: "crop", x: 10, y: 10, w: 50, h: 40 },
    { type: "redact", x: 0, y: 0, w: 15, h: 80 },
    { type: "rect", x: 0, y: 0, w: 10, h: 10, color: "#d0021b", width: 64 },
    { type: "text", x: 4, y: 4, text: "x".repeat(edit.MAX_TEXT), color: "#1a1a1a", size: 18 },
  ]);
  assert.deepEqual(edit.checkedSteps("not a list", 10, 10), []);
});

test("the last crop decides what the edit keeps", () => {
  const steps = [{ type: "crop", x: 1, y: 2, w: 3, h: 4 }, { type: "redact", x: 0, y: 0, w: 9, h: 9 },
    { type: "crop", x: 5, y: 6, w: 7, h: 8 }];
  assert.deepEqual(edit.outputRect(steps, 100, 50), { x: 5, y: 6, w: 7, h: 8 });
  assert.deepEqual(edit.outputRect([], 100, 50), { x: 0, y: 0, w: 100, h: 50 });
});

test("lines are as wide on the picture's own screen whatever its density", () => {
  const cases = [["a 1920 × 1080 screen", 1920, 1080, 1], ["a 1366 × 768 screen", 1366, 768, 1],
    ["a 2880 × 1800 HiDPI screen", 2880, 1800, 2], ["a 3840 × 2160 screen", 3840, 2160, 2], ["a small crop", 300, 200, 1]];
  for (const [name, w, h, d] of cases) assert.equal(edit.density(w, h), d, name);
  assert.equal(edit.lineWidth(2), 2 * edit.lineWidth(1));
});
