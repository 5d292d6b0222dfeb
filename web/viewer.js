// Looking at a screenshot inside the window: it opens fitted to the window,
// zooms with the buttons, Ctrl+wheel, + and - (0 fits it again, 1 shows it
// at its own size), scrolls and pans by dragging, shows the text read from
// it ("Tekst" or T), and Escape closes it (Pagelark.viewer).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;
  const { state } = PL;

  const MIN_SCALE = 0.05;
  const MAX_SCALE = 8;
  const STEP = 1.25;

  const dialog = $("#viewer");
  const stage = $("#viewer-stage");
  const image = $("#viewer-image");
  const level = $("#viewer-level");

  // scale: the drawn size over the image's own size; fitted: whether it
  // follows the window's size.
  const view = { scale: 1, fitted: true, chapter: null };

  function fitScale() {
    const width = image.naturalWidth || 1;
    const height = image.naturalHeight || 1;
    return Math.min(1, stage.clientWidth / width, stage.clientHeight / height);
  }

  // Zooms to `scale`, keeping the image point under (x, y) of the stage
  // (its centre by default) where it is.
  function zoomTo(scale, { x = stage.clientWidth / 2, y = stage.clientHeight / 2, fitted = false } = {}) {
    const next = Math.max(MIN_SCALE, Math.min(MAX_SCALE, scale));
    const box = image.getBoundingClientRect();
    const stageBox = stage.getBoundingClientRect();
    // The point under (x, y), in image pixels.
    const px = (stageBox.left + x - box.left) / view.scale;
    const py = (stageBox.top + y - box.top) / view.scale;
    view.scale = next;
    view.fitted = fitted;
    image.style.width = `${Math.round(image.naturalWidth * next)}px`;
    image.style.height = `${Math.round(image.naturalHeight * next)}px`;
    const newBox = image.getBoundingClientRect();
    stage.scrollLeft += newBox.left + px * next - (stageBox.left + x);
    stage.scrollTop += newBox.top + py * next - (stageBox.top + y);
    showLevel(`${Math.round(next * 100)}%`);
    stage.classList.toggle("zoomed", stage.scrollWidth > stage.clientWidth || stage.scrollHeight > stage.clientHeight);
  }

  // The button shows the zoom level and fits the image; its name starts
  // with what it shows, so that voice control finds it by the visible words.
  function showLevel(text) {
    level.textContent = text;
    level.setAttribute("aria-label", text ? `${text}, passend maken` : "Passend maken");
  }

  const fit = () => zoomTo(fitScale(), { fitted: true });

  // The dialog opens before the picture is set: a picture already decoded
  // is fitted at once, to the stage's size, which a closed dialog lacks.
  function open(chapter, returnTo) {
    PL.overlay.showModal(dialog, { opener: returnTo ?? document.activeElement });
    show(chapter);
    stage.focus({ preventScroll: true });
  }

  // Shows the chapter's picture, fitted, in the open or opening viewer; an
  // edited chapter offers its original back.
  function show(chapter) {
    view.chapter = chapter;
    $("[data-viewer=restore]", dialog).hidden = !PL.notes.isEdit(chapter.edit);
    const label = chapter.pageTitle || chapter.url || "";
    $("#viewer-caption").textContent = label;
    image.alt = label ? `Afbeelding van ${label}` : "Afbeelding";
    image.removeAttribute("style");
    showLevel("");
    image.src = state.imageBase + encodeURIComponent(chapter.image);
    if (image.complete && image.naturalWidth) fit();
    else image.addEventListener("load", fit, { once: true });
  }

  function close() {
    if (dialog.open) dialog.close();
  }

  dialog.addEventListener("close", () => {
    image.removeAttribute("src");
    view.chapter = null;
  });

  // The text dialog opens over the viewer; closing it comes back here.
  function showText() {
    if (view.chapter?.image) PL.ocr.showText(view.chapter.image, { always: true }).catch(PL.dom.showError);
  }

  dialog.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button) return;
    if (button.dataset.viewer === "close") close();
    else if (button.dataset.viewer === "text") showText();
    else if (button.dataset.zoom === "in") zoomTo(view.scale * STEP);
    else if (button.dataset.zoom === "out") zoomTo(view.scale / STEP);
    else if (button.dataset.zoom === "fit") fit();
  });

  // Where the pointer rests over the image, in stage coordinates, or null.
  let pointer = null;
  stage.addEventListener("pointermove", (event) => {
    const box = stage.getBoundingClientRect();
    pointer = { x: event.clientX - box.left, y: event.clientY - box.top };
  });
  stage.addEventListener("pointerleave", () => {
    pointer = null;
  });

  dialog.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "+" || event.key === "=") zoomTo(view.scale * STEP);
    else if (event.key === "-") zoomTo(view.scale / STEP);
    else if (event.key === "0") fit();
    // The real size keeps the point under the pointer where it is; without
    // a pointer over the image, its top left corner shows.
    else if (event.key === "1") zoomTo(1, pointer ?? { x: 0, y: 0 });
    else if (event.key === "t" || event.key === "T") showText();
    else return;
    event.preventDefault();
  });

  stage.addEventListener("wheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    const box = stage.getBoundingClientRect();
    const factor = event.deltaY < 0 ? STEP : 1 / STEP;
    zoomTo(view.scale * factor, { x: event.clientX - box.left, y: event.clientY - box.top });
  }, { passive: false });

  // Dragging pans; a click without a drag on the image switches between the
  // fitted and the real size at that point, one on the background closes.
  let drag = null;
  stage.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    drag = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop, moved: false };
  });
  stage.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const dx = event.clientX - drag.x;
    const dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    stage.classList.add("panning");
    stage.scrollLeft = drag.left - dx;
    stage.scrollTop = drag.top - dy;
  });
  stage.addEventListener("pointerup", (event) => {
    const clicked = drag && !drag.moved;
    drag = null;
    stage.classList.remove("panning");
    if (!clicked) return;
    if (event.target !== image) return close();
    const box = stage.getBoundingClientRect();
    const at = { x: event.clientX - box.left, y: event.clientY - box.top };
    if (view.fitted && fitScale() < 1) zoomTo(1, at);
    else fit();
  });
  stage.addEventListener("pointercancel", () => {
    drag = null;
    stage.classList.remove("panning");
  });

  // A fitted picture follows the stage's size: the window's, and the bar
  // above it, which wraps to more lines in a narrow window once laid out.
  new ResizeObserver(() => {
    if (dialog.open && view.fitted && image.naturalWidth) fit();
  }).observe(stage);

  PL.viewer = { open, show, close, isOpen: () => dialog.open, chapter: () => view.chapter };
})();
