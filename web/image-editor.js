// Marking up a screenshot in the viewer ("Bewerken" or E): crop, frame,
// arrow, highlight, text label and redaction, with undo and redo; Escape
// cancels and "Opslaan" stores the edit (Pagelark.imageEditor).
//
// The page is the one renderer: the original is drawn on a canvas with the
// steps (Pagelark.imageEdit.render), the PNG of that canvas is stored as a
// new image ("image:edit") and the chapter points at it, keeping the
// original and the steps so that the edit can be reopened, changed or taken
// back ("Origineel herstellen"). The original comes as bytes ("image:read")
// so that the canvas stays readable.
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$, toast } = PL.dom;
  const { state } = PL;
  const logic = PL.imageEdit;
  const bridge = window.pagelark;

  const dialog = $("#viewer");
  const viewerBar = $(".viewer-bar", dialog);
  const viewerStage = $("#viewer-stage");
  const bar = $("#editor-bar");
  const stage = $("#editor-stage");
  const frame = $("#editor-frame");
  const canvas = $("#editor-canvas");
  const cropBox = $("#editor-crop");
  const textInput = $("#editor-text");
  const message = $("#editor-message");
  const ctx = canvas.getContext("2d");

  const TOOL_KEYS = { c: "crop", r: "rect", a: "arrow", m: "marker", t: "text", x: "redact" };
  // Corner handles answer within this many screen pixels.
  const HANDLE = 14;

  // The session: null while the viewer only shows.
  let session = null;

  // Builds the colour buttons once, from the palette.
  const colorsEl = $("#editor-colors");
  logic.PALETTE.forEach(({ name, value }, i) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "swatch";
    button.dataset.color = value;
    button.style.setProperty("--swatch", value);
    button.setAttribute("aria-label", name);
    button.title = `${name} (${i + 1})`;
    colorsEl.append(button);
  });

  function say(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  async function loadOriginal(name) {
    const answer = await bridge.call("image:read", name);
    if (typeof answer?.data !== "string") throw new Error(answer?.error || "De afbeelding kan niet worden gelezen.");
    const picture = new Image();
    picture.src = `data:${answer.type === "image/jpeg" ? "image/jpeg" : "image/png"};base64,${answer.data}`;
    await picture.decode();
    return picture;
  }

  // Whether the chapter is one of the document being worked on, so an edit
  // may change it: an archived document, or one being replaced, may not.
  function editable(chapter) {
    return Boolean(chapter) && !state.switching && state.chapters.includes(chapter) && !chapter.pendingDelete
      && typeof chapter.image === "string";
  }

  async function start() {
    const chapter = PL.viewer.chapter();
    if (session || !editable(chapter)) {
      if (!session) toast("Deze afbeelding kan hier niet worden bewerkt.", { kind: "error" });
      return;
    }
    const edit = PL.notes.isEdit(chapter.edit) ? chapter.edit : null;
    const original = edit ? edit.original : chapter.image;
    let picture;
    try {
      picture = await loadOriginal(original);
    } catch (error) {
      say(PL.messages.messageOf(error));
      message.hidden = false;
      return;
    }
    const width = picture.naturalWidth;
    const height = picture.naturalHeight;
    const d = logic.density(width, height);
    session = {
      chapter, original, picture, width, height, density: d,
      history: new logic.History(edit ? logic.checkedSteps(edit.steps, width, height) : []),
      startSteps: edit ? logic.checkedSteps(edit.steps, width, height) : [],
      tool: "crop", color: logic.PALETTE[0].value, pending: null, crop: null, drag: null, busy: false,
    };
    say("");
    // Busy until the picture is first drawn.
    stage.setAttribute("aria-busy", "true");
    dialog.classList.add("editing");
    viewerBar.hidden = true;
    viewerStage.hidden = true;
    bar.hidden = false;
    stage.hidden = false;
    chooseTool("crop");
    chooseColor(session.color);
    fitCanvas();
    redraw();
    stage.focus({ preventScroll: true });
  }

  function finish() {
    session = null;
    textInput.hidden = true;
    cropBox.hidden = true;
    dialog.classList.remove("editing");
    bar.hidden = true;
    stage.hidden = true;
    viewerBar.hidden = false;
    viewerStage.hidden = false;
    say("");
    viewerStage.focus({ preventScroll: true });
  }

  function chooseTool(tool) {
    if (!session) return;
    commitText();
    session.tool = tool;
    for (const b of $$("[data-edit-tool]", bar)) b.setAttribute("aria-pressed", String(b.dataset.editTool === tool));
    stage.dataset.tool = tool;
    showCrop();
  }

  function chooseColor(color) {
    if (!session) return;
    session.color = color;
    for (const b of $$("[data-color]", bar)) b.setAttribute("aria-pressed", String(b.dataset.color === color));
  }

  // The canvas holds the whole original at its own size; CSS fits it in the stage.
  function fitCanvas() {
    const { width, height } = session;
    const scale = Math.min(1, (stage.clientWidth - 16) / width, (stage.clientHeight - 16) / height);
    frame.style.width = `${Math.max(1, Math.floor(width * scale))}px`;
    frame.style.height = `${Math.max(1, Math.floor(height * scale))}px`;
  }

  let frameRequest = 0;
  function redraw() {
    cancelAnimationFrame(frameRequest);
    frameRequest = requestAnimationFrame(() => {
      if (!session) return;
      const { picture, history, width, height, pending } = session;
      logic.render(ctx, picture, history.steps, width, height, { cropped: false, extra: pending });
      stage.removeAttribute("aria-busy");
      showCrop();
      updateButtons();
    });
  }

  function updateButtons() {
    $("[data-edit=undo]", bar).disabled = !session.history.canUndo;
    $("[data-edit=redo]", bar).disabled = !session.history.canRedo;
    $("[data-edit=save]", bar).disabled = session.busy;
  }

  // Screen pixels per picture pixel.
  const shownScale = () => frame.getBoundingClientRect().width / session.width;

  function toPicture(event) {
    const box = frame.getBoundingClientRect();
    const scale = shownScale();
    return { x: (event.clientX - box.left) / scale, y: (event.clientY - box.top) / scale };
  }

  // The crop frame: the one being drawn, else the one in force.
  function shownCrop() {
    if (session.crop) return session.crop;
    const steps = session.history.steps;
    return steps.some((s) => s.type === "crop") ? logic.outputRect(steps, session.width, session.height) : null;
  }

  function showCrop() {
    const rect = session && shownCrop();
    cropBox.hidden = !rect;
    if (!rect) return;
    const scale = shownScale();
    Object.assign(cropBox.style, {
      left: `${rect.x * scale}px`, top: `${rect.y * scale}px`, width: `${rect.w * scale}px`, height: `${rect.h * scale}px`,
    });
    cropBox.classList.toggle("active", session.tool === "crop");
    cropBox.classList.toggle("pending", Boolean(session.crop));
  }

  // What a drag of the crop tool that starts at `p` does: move a corner of
  // the frame shown, move the whole frame, or draw a new one.
  function cropGrip(p) {
    const rect = shownCrop();
    if (!rect) return { kind: "new" };
    const near = HANDLE / shownScale();
    const corners = { nw: [rect.x, rect.y], ne: [rect.x + rect.w, rect.y], sw: [rect.x, rect.y + rect.h],
      se: [rect.x + rect.w, rect.y + rect.h] };
    for (const [name, [x, y]] of Object.entries(corners)) {
      if (Math.abs(p.x - x) <= near && Math.abs(p.y - y) <= near) return { kind: "corner", name, rect };
    }
    const inside = p.x > rect.x && p.x < rect.x + rect.w && p.y > rect.y && p.y < rect.y + rect.h;
    return inside ? { kind: "move", rect } : { kind: "new" };
  }

  function cropDuring(drag, p) {
    const { width, height } = session;
    const { grip } = drag;
    if (grip.kind === "move") {
      const r = grip.rect;
      const x = Math.max(0, Math.min(width - r.w, Math.round(r.x + p.x - drag.from.x)));
      const y = Math.max(0, Math.min(height - r.h, Math.round(r.y + p.y - drag.from.y)));
      return { x, y, w: r.w, h: r.h };
    }
    if (grip.kind === "corner") {
      const r = grip.rect;
      const fixed = { x: grip.name.includes("w") ? r.x + r.w : r.x, y: grip.name.includes("n") ? r.y + r.h : r.y };
      return logic.rectBetween(fixed, p, width, height);
    }
    return logic.rectBetween(drag.from, p, width, height);
  }

  // The mark a drag from `from` to `to` makes with the current tool.
  function markOf(from, to) {
    const { tool, color, density, width, height } = session;
    if (tool === "arrow") {
      if (Math.hypot(to.x - from.x, to.y - from.y) < logic.MIN_SIZE * 4) return null;
      return { type: "arrow", x1: from.x, y1: from.y, x2: to.x, y2: to.y, color, width: logic.lineWidth(density) };
    }
    const rect = logic.rectBetween(from, to, width, height);
    if (!logic.isRectBigEnough(rect)) return null;
    if (tool === "rect") return { type: "rect", ...rect, color, width: logic.lineWidth(density) };
    if (tool === "marker") return { type: "marker", ...rect, color };
    if (tool === "redact") return { type: "redact", ...rect };
    return null;
  }

  frame.addEventListener("pointerdown", (event) => {
    if (!session || event.button !== 0 || event.target === textInput || session.busy) return;
    event.preventDefault();
    commitText();
    const p = toPicture(event);
    if (session.tool === "text") return openText(p);
    frame.setPointerCapture(event.pointerId);
    session.drag = { from: p, grip: session.tool === "crop" ? cropGrip(p) : null };
  });

  frame.addEventListener("pointermove", (event) => {
    const drag = session?.drag;
    if (!drag) return;
    const p = toPicture(event);
    if (session.tool === "crop") {
      session.crop = cropDuring(drag, p) ?? session.crop;
      showCrop();
    } else {
      session.pending = markOf(drag.from, p);
      redraw();
    }
  });

  frame.addEventListener("pointerup", (event) => {
    const drag = session?.drag;
    if (!drag) return;
    session.drag = null;
    if (session.tool === "crop") return;
    const mark = markOf(drag.from, toPicture(event));
    session.pending = null;
    if (mark) session.history.push(mark);
    redraw();
  });

  frame.addEventListener("pointercancel", () => cancelDrag());

  function cancelDrag() {
    if (!session?.drag) return false;
    session.drag = null;
    session.pending = null;
    redraw();
    return true;
  }

  // Enter: the frame drawn becomes the crop. A frame without area is refused.
  function applyCrop() {
    if (!session.crop) {
      if (session.tool === "crop") say("Sleep eerst een kader over het deel dat je wilt houden; een bijsnijding zonder oppervlak kan niet.");
      return false;
    }
    const crop = session.crop;
    session.crop = null;
    if (!logic.isRectBigEnough(crop)) {
      say("Dit kader is te klein om op bij te snijden. Sleep een groter kader.");
      return false;
    }
    const current = logic.outputRect(session.history.steps, session.width, session.height);
    const same = current.x === crop.x && current.y === crop.y && current.w === crop.w && current.h === crop.h;
    if (!same) session.history.push({ type: "crop", ...crop });
    say("");
    redraw();
    return true;
  }

  function openText(p) {
    const scale = shownScale();
    session.textAt = p;
    textInput.value = "";
    textInput.hidden = false;
    textInput.style.left = `${p.x * scale}px`;
    textInput.style.top = `${p.y * scale}px`;
    textInput.style.color = session.color;
    textInput.focus();
  }

  function commitText() {
    if (!session || textInput.hidden) return;
    const text = textInput.value.trim().slice(0, logic.MAX_TEXT);
    textInput.hidden = true;
    if (text && session.textAt) {
      const { x, y } = session.textAt;
      session.history.push({ type: "text", x, y, text, color: session.color, size: logic.textSize(session.density) });
      redraw();
    }
    session.textAt = null;
    stage.focus({ preventScroll: true });
  }

  textInput.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commitText();
    } else if (event.key === "Escape") {
      event.preventDefault();
      textInput.hidden = true;
      stage.focus({ preventScroll: true });
    }
    event.stopPropagation();
  });
  textInput.addEventListener("blur", () => commitText());

  function undo() {
    if (session.crop) session.crop = null;
    else session.history.undo();
    redraw();
  }

  function redo() {
    session.history.redo();
    redraw();
  }

  // The edited picture as base64 PNG bytes, rendered from the original at
  // its own resolution. Redactions are painted into the pixels before the
  // canvas is encoded, and the PNG the canvas makes holds only pixels.
  async function renderedPng(steps) {
    const out = document.createElement("canvas");
    logic.render(out.getContext("2d"), session.picture, steps, session.width, session.height);
    const blob = await new Promise((resolve) => out.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("De bewerkte afbeelding is te groot om te maken. Snijd haar kleiner bij.");
    const url = await new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
    return String(url).slice(String(url).indexOf(",") + 1);
  }

  async function save() {
    if (!session || session.busy) return;
    commitText();
    if (session.crop && !applyCrop()) return;
    const { chapter, original } = session;
    const steps = session.history.steps.slice();
    if (!editable(chapter)) {
      say("Deze afbeelding hoort niet meer bij het document. Er is niets veranderd.");
      return;
    }
    if (!steps.length) {
      if (PL.notes.isEdit(chapter.edit)) restoreOriginal(chapter);
      return finish();
    }
    if (PL.notes.isEdit(chapter.edit) && logic.sameSteps(steps, session.startSteps)) return finish();
    session.busy = true;
    updateButtons();
    say("Bezig met bewaren…");
    try {
      const answer = await bridge.call("image:edit", original, await renderedPng(steps));
      if (typeof answer?.image !== "string") throw new Error(answer?.error || "De bewerking kon niet worden bewaard.");
      if (!editable(chapter)) {
        bridge.call("image:delete", answer.image).catch(() => {});
        throw new Error("Deze afbeelding hoort niet meer bij het document. Er is niets veranderd.");
      }
      setPicture(chapter, answer.image, { original, steps });
      finish();
      PL.viewer.show(chapter);
    } catch (error) {
      if (session) {
        session.busy = false;
        updateButtons();
      }
      say(PL.messages.messageOf(error));
    }
  }

  // Points the chapter at `image` (with `edit`, or without one for the
  // original) and gives up the picture it showed, unless it is still in use.
  // The store removes a given-up picture only once a saved document no
  // longer uses it.
  function setPicture(chapter, image, edit) {
    PL.model.records([chapter]);
    const before = chapter.image;
    chapter.image = image;
    if (edit) chapter.edit = edit;
    else delete chapter.edit;
    if (before !== image && !PL.chapterList.imageInUse(state.chapters, before)) {
      bridge.call("image:delete", before).catch(() => {});
    }
    PL.render.replaceElement(chapter);
    PL.model.saver.now();
  }

  function restoreOriginal(chapter = PL.viewer.chapter()) {
    if (!editable(chapter) || !PL.notes.isEdit(chapter.edit)) return;
    setPicture(chapter, chapter.edit.original, null);
    if (!session) {
      PL.viewer.show(chapter);
      // The button that was pressed is hidden now; the keys stay in the viewer.
      viewerStage.focus({ preventScroll: true });
    }
    toast("Het origineel staat weer in het hoofdstuk.");
  }

  function cancel() {
    if (!session || session.busy) return;
    finish();
  }

  bar.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button || !session) return;
    if (button.dataset.editTool) chooseTool(button.dataset.editTool);
    else if (button.dataset.color) chooseColor(button.dataset.color);
    else if (button.dataset.edit === "undo") undo();
    else if (button.dataset.edit === "redo") redo();
    else if (button.dataset.edit === "cancel") cancel();
    else if (button.dataset.edit === "save") save();
  });

  dialog.addEventListener("click", (event) => {
    const button = event.target.closest("[data-viewer]");
    if (button?.dataset.viewer === "edit") start();
    else if (button?.dataset.viewer === "restore") restoreOriginal();
  });

  // While editing, the editor has the keys; the viewer's own keys wait.
  function editingKey(event) {
    // Letters by PL.keymap.letterOf, so that the keys work on any layout.
    const key = event.key.length === 1 ? PL.keymap.letterOf(event) || event.key : event.key;
    const ctrl = event.ctrlKey || event.metaKey;
    const history = ctrl ? PL.keymap.historyShortcut(event) : null;
    if (history) return history === "undo" ? undo() : redo();
    if (ctrl && key === "s") return save();
    if (ctrl || event.altKey) return "pass";
    if (key === "Escape") {
      escapeTaken = true;
      if (cancelDrag()) return undefined;
      if (!session.crop) return cancel();
      session.crop = null;
      return showCrop();
    }
    if (key === "Enter") return session.crop || session.tool === "crop" ? applyCrop() : "pass";
    if (TOOL_KEYS[key]) return chooseTool(TOOL_KEYS[key]);
    const colour = logic.PALETTE[Number(key) - 1];
    if (colour) return chooseColor(colour.value);
    return "pass";
  }

  dialog.addEventListener("keydown", (event) => {
    if (!session) {
      const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
      if (plain && (event.key === "e" || event.key === "E") && dialog.open) {
        event.preventDefault();
        start();
      }
      return;
    }
    if (event.target === textInput) return;
    if (event.key === "Tab") return;
    if (editingKey(event) !== "pass") event.preventDefault();
    event.stopPropagation();
  }, true);

  // Escape on a modal dialog closes it; while editing it only cancels the
  // edit (the key may have ended the session just before this event). The
  // mark lasts until the next key wherever the focus is, not for a time: a
  // timer could still be waiting when a quick second Escape comes to close
  // the viewer.
  let escapeTaken = false;
  window.addEventListener("keydown", () => { escapeTaken = false; }, true);
  dialog.addEventListener("cancel", (event) => {
    if (escapeTaken) return event.preventDefault();
    if (!session) return;
    event.preventDefault();
    if (!cancelDrag()) cancel();
  });
  dialog.addEventListener("close", () => {
    if (session) finish();
    say("");
  });

  window.addEventListener("resize", () => {
    if (!session) return;
    fitCanvas();
    showCrop();
  });

  PL.imageEditor = { start, save, cancel, restoreOriginal, active: () => Boolean(session) };
})();
