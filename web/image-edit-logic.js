// Marking up a picture without the DOM: the steps of an edit, their undo
// history, the geometry of a drag, and the one renderer that turns the
// original and the steps into the edited picture on any 2D canvas context.
// Loaded as a classic script in the page (as Pagelark.imageEdit) and as a
// CommonJS module by the unit tests.
//
// Steps are kept in the original picture's pixels, so an edit can be
// reopened and changed: the edited picture is always rendered again from
// the original, never drawn over an earlier edit.
//   {type: "crop", x, y, w, h}
//   {type: "rect", x, y, w, h, color, width}
//   {type: "arrow", x1, y1, x2, y2, color, width}
//   {type: "marker", x, y, w, h, color}
//   {type: "text", x, y, text, color, size}
//   {type: "redact", x, y, w, h}
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).imageEdit = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // Colours that stay distinct on screen and in black-and-white print.
  const PALETTE = [
    { name: "Rood", value: "#d0021b" },
    { name: "Blauw", value: "#0b5cad" },
    { name: "Groen", value: "#1b7f3a" },
    { name: "Geel", value: "#ffd60a" },
    { name: "Zwart", value: "#1a1a1a" },
  ];
  const COLORS = new Set(PALETTE.map((c) => c.value));
  // A redaction is one opaque fill: it keeps nothing of what was under it.
  // Averaged blocks (pixelation) keep a colour per block, and with a known
  // font and a few candidates (an e-mail domain) those can be matched back.
  const REDACT_COLOR = "#000000";
  const MARKER_ALPHA = 0.4;
  const MAX_TEXT = 200;
  const MAX_STEPS = 1000;
  // Shapes smaller than this (in picture pixels) are a click, not a mark.
  const MIN_SIZE = 2;

  const TYPES = new Set(["crop", "rect", "arrow", "marker", "text", "redact"]);

  // How many picture pixels make one pixel of the screen it was taken on:
  // a 2880 × 1800 screenshot comes from a screen at twice the density, and
  // is shown at half its size, so its lines are drawn twice as wide.
  function density(width, height) {
    const side = Math.max(Number(width) || 0, Number(height) || 0);
    return Math.max(1, Math.min(4, Math.round(side / 1920 + 0.25)));
  }

  const lineWidth = (d) => 3 * d;
  const textSize = (d) => 18 * d;

  // The rectangle between two points of a drag, within the picture, in
  // whole pixels; null when it has no area there.
  function rectBetween(a, b, width, height) {
    const clamp = (v, max) => Math.max(0, Math.min(max, v));
    const x1 = Math.floor(clamp(Math.min(a.x, b.x), width));
    const y1 = Math.floor(clamp(Math.min(a.y, b.y), height));
    const x2 = Math.ceil(clamp(Math.max(a.x, b.x), width));
    const y2 = Math.ceil(clamp(Math.max(a.y, b.y), height));
    if (x2 - x1 <= 0 || y2 - y1 <= 0) return null;
    return { x: x1, y: y1, w: x2 - x1, h: y2 - y1 };
  }

  const isRectBigEnough = (r) => Boolean(r) && r.w >= MIN_SIZE && r.h >= MIN_SIZE;

  // The part of the picture the edit keeps: the last crop, or all of it.
  function outputRect(steps, width, height) {
    const crop = steps.filter((s) => s.type === "crop").at(-1);
    return crop ? { x: crop.x, y: crop.y, w: crop.w, h: crop.h } : { x: 0, y: 0, w: width, h: height };
  }

  const finite = (...values) => values.every((v) => typeof v === "number" && Number.isFinite(v));

  // One step as read from a document, or null when it is not one this
  // editor makes: steps come back from the file and are checked like any
  // outside input before they are drawn.
  function checkedStep(step, width, height) {
    if (!step || typeof step !== "object" || !TYPES.has(step.type)) return null;
    const color = COLORS.has(step.color) ? step.color : PALETTE[0].value;
    if (step.type === "arrow") {
      if (!finite(step.x1, step.y1, step.x2, step.y2, step.width)) return null;
      return { type: "arrow", x1: step.x1, y1: step.y1, x2: step.x2, y2: step.y2, color,
        width: Math.max(1, Math.min(64, step.width)) };
    }
    if (step.type === "text") {
      if (!finite(step.x, step.y, step.size) || typeof step.text !== "string" || !step.text.trim()) return null;
      return { type: "text", x: step.x, y: step.y, text: step.text.slice(0, MAX_TEXT), color,
        size: Math.max(6, Math.min(400, step.size)) };
    }
    if (!finite(step.x, step.y, step.w, step.h)) return null;
    const rect = rectBetween({ x: step.x, y: step.y }, { x: step.x + step.w, y: step.y + step.h }, width, height);
    if (!isRectBigEnough(rect)) return null;
    if (step.type === "crop" || step.type === "redact") return { type: step.type, ...rect };
    if (step.type === "marker") return { type: "marker", ...rect, color };
    return { type: "rect", ...rect, color, width: finite(step.width) ? Math.max(1, Math.min(64, step.width)) : 3 };
  }

  function checkedSteps(steps, width, height) {
    if (!Array.isArray(steps)) return [];
    return steps.slice(0, MAX_STEPS).map((s) => checkedStep(s, width, height)).filter(Boolean);
  }

  // The steps of an editing session with undo and redo.
  class History {
    constructor(steps = []) {
      this.steps = steps.slice();
      this.undone = [];
    }
    push(step) {
      if (this.steps.length >= MAX_STEPS) return false;
      this.steps.push(step);
      this.undone = [];
      return true;
    }
    undo() {
      if (!this.steps.length) return false;
      this.undone.push(this.steps.pop());
      return true;
    }
    redo() {
      if (!this.undone.length) return false;
      this.steps.push(this.undone.pop());
      return true;
    }
    get canUndo() { return this.steps.length > 0; }
    get canRedo() { return this.undone.length > 0; }
  }

  // Whether two lists of steps make the same picture.
  const sameSteps = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  function drawArrow(ctx, s) {
    const head = s.width * 4;
    const angle = Math.atan2(s.y2 - s.y1, s.x2 - s.x1);
    const back = { x: s.x2 - head * 0.8 * Math.cos(angle), y: s.y2 - head * 0.8 * Math.sin(angle) };
    ctx.strokeStyle = s.color;
    ctx.fillStyle = s.color;
    ctx.lineWidth = s.width;
    ctx.lineCap = "round";
    ctx.beginPath();
    ctx.moveTo(s.x1, s.y1);
    ctx.lineTo(back.x, back.y);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(s.x2, s.y2);
    for (const side of [-1, 1]) {
      const a = angle + Math.PI + side * 0.45;
      ctx.lineTo(s.x2 + head * Math.cos(a), s.y2 + head * Math.sin(a));
    }
    ctx.closePath();
    ctx.fill();
  }

  function drawText(ctx, s) {
    ctx.font = `bold ${s.size}px sans-serif`;
    ctx.textBaseline = "top";
    ctx.lineJoin = "round";
    // A light halo keeps the label readable on any background.
    ctx.lineWidth = Math.max(2, s.size / 5);
    ctx.strokeStyle = s.color === "#ffd60a" ? "#1a1a1a" : "#ffffff";
    ctx.strokeText(s.text, s.x, s.y);
    ctx.fillStyle = s.color;
    ctx.fillText(s.text, s.x, s.y);
  }

  function drawStep(ctx, s) {
    ctx.save();
    if (s.type === "redact") {
      // Whole pixels, drawn opaque: no edge pixel is blended with what was under it.
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = "source-over";
      ctx.fillStyle = REDACT_COLOR;
      ctx.fillRect(s.x, s.y, s.w, s.h);
    } else if (s.type === "marker") {
      ctx.globalAlpha = MARKER_ALPHA;
      ctx.globalCompositeOperation = "multiply";
      ctx.fillStyle = s.color;
      ctx.fillRect(s.x, s.y, s.w, s.h);
    } else if (s.type === "rect") {
      ctx.strokeStyle = s.color;
      ctx.lineWidth = s.width;
      ctx.lineJoin = "round";
      ctx.strokeRect(s.x + s.width / 2, s.y + s.width / 2, Math.max(0, s.w - s.width), Math.max(0, s.h - s.width));
    } else if (s.type === "arrow") {
      drawArrow(ctx, s);
    } else if (s.type === "text") {
      drawText(ctx, s);
    }
    ctx.restore();
  }

  // Draws `source` (the original, `width` × `height`) with the steps on
  // `ctx`, whose canvas is sized here: the cropped area when `cropped`,
  // else the whole picture (the editor shows the crop as a frame). Each
  // step paints over what is already drawn, in order, so a redaction hides
  // the picture and every mark made before it.
  function render(ctx, source, steps, width, height, { cropped = true, extra = null } = {}) {
    const area = cropped ? outputRect(steps, width, height) : { x: 0, y: 0, w: width, h: height };
    if (ctx.canvas.width !== area.w || ctx.canvas.height !== area.h) {
      ctx.canvas.width = area.w;
      ctx.canvas.height = area.h;
    }
    ctx.save();
    ctx.clearRect(0, 0, area.w, area.h);
    ctx.translate(-area.x, -area.y);
    ctx.drawImage(source, 0, 0, width, height);
    for (const step of steps) if (step.type !== "crop") drawStep(ctx, step);
    if (extra && extra.type !== "crop") drawStep(ctx, extra);
    ctx.restore();
  }

  return {
    PALETTE, REDACT_COLOR, MAX_TEXT, MIN_SIZE, density, lineWidth, textSize, rectBetween, isRectBigEnough,
    outputRect, checkedStep, checkedSteps, History, sameSteps, render, drawStep,
  };
});
