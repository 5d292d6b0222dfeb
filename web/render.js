// Draws the chapters: one element per chapter from the template, numbered in
// order, with the empty state when there is none (Pagelark.render).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;
  const { state } = PL;
  const { elements } = PL.model;
  const { isWebAddress, sourceLabel } = PL.links;

  const chaptersEl = $("#chapters");

  function imageAddress(name) {
    return state.imageBase + encodeURIComponent(name);
  }

  // ---- pictures sized for the window, held only near the view ----

  // A chapter shows its screenshot from a copy as wide as the column in
  // device pixels (the native side rounds it to a few widths and keeps the
  // copies); the viewer shows the full picture. A picture far outside the
  // view gives up its address, so the web process can let go of its
  // pixels; its box keeps the picture's proportions meanwhile.
  const SHOWN_MARGIN = "1500px 0px";
  const WIDTH_STEP = 160;

  function previewWidth() {
    const column = chaptersEl.clientWidth || window.innerWidth || 800;
    const pixels = Math.ceil(column * (window.devicePixelRatio || 1));
    return Math.max(WIDTH_STEP, Math.ceil(pixels / WIDTH_STEP) * WIDTH_STEP);
  }
  let shownWidth = previewWidth();

  // Only the app's own image address knows widths.
  function previewAddress(name) {
    const address = imageAddress(name);
    return address.startsWith("pagelark-image:") ? `${address}?w=${shownWidth}` : address;
  }

  const nearView = new IntersectionObserver((entries) => {
    for (const { target: img, isIntersecting } of entries) {
      if (isIntersecting && img.getAttribute("src") !== img.dataset.src) img.src = img.dataset.src;
      else if (!isIntersecting && img.hasAttribute("src")) img.removeAttribute("src");
    }
  }, { root: $("#scroller"), rootMargin: SHOWN_MARGIN });

  // Called once `el` is in the document: an element observed before it was
  // connected was not always told when it came into view.
  function watchImages(el) {
    for (const img of el.querySelectorAll(".shot img")) nearView.observe(img);
  }

  function forgetImages(el) {
    for (const img of el?.querySelectorAll(".shot img") ?? []) nearView.unobserve(img);
  }

  function keepProportions(event) {
    const img = event.target;
    if (img.naturalWidth && img.naturalHeight) img.style.aspectRatio = `${img.naturalWidth} / ${img.naturalHeight}`;
  }

  // A wider column asks for wider copies (a narrower one keeps them).
  window.addEventListener("resize", () => {
    const width = previewWidth();
    if (width <= shownWidth) return;
    shownWidth = width;
    for (const img of chaptersEl.querySelectorAll(".shot img[data-src]")) {
      img.dataset.src = previewAddress(img.dataset.name);
      if (img.hasAttribute("src")) img.src = img.dataset.src;
    }
  });

  // A chapter shows its parts in the order the exports write them (text,
  // screenshot, source); the tools row stays on top.
  function buildChapter(chapter) {
    const el = $("#chapter-template").content.firstElementChild.cloneNode(true);
    el.dataset.id = chapter.id;
    const parts = { text: $(".text", el), image: $(".shot", el), source: $(".source", el) };
    for (const part of PL.chapterList.parts(chapter)) {
      parts[part].hidden = false;
      el.append(parts[part]);
    }
    if (typeof chapter.image === "string") {
      const img = document.createElement("img");
      img.draggable = false;
      img.dataset.name = chapter.image;
      img.dataset.src = previewAddress(chapter.image);
      img.addEventListener("load", keepProportions);
      img.alt = chapter.pageTitle ? `Afbeelding van ${chapter.pageTitle}` : "Afbeelding";
      parts.image.append(img);
      el.classList.add("has-image");
      // Each screenshot button names the page it shows, so that a list of
      // buttons tells them apart.
      const page = chapter.pageTitle || chapter.url ? sourceLabel(chapter) : "";
      if (page) parts.image.setAttribute("aria-label", `Afbeelding van ${page} bekijken`);
    }
    if (!parts.source.hidden) {
      const link = $("a", parts.source);
      link.textContent = sourceLabel(chapter);
      if (typeof chapter.url === "string" && isWebAddress(chapter.url)) {
        link.href = chapter.url;
        link.title = `${link.textContent}\n${chapter.url}`;
      }
    }
    parts.text.innerHTML = PL.convert.clean(chapter.html);
    $(".select", el).checked = state.selected.has(chapter.id);
    return el;
  }

  // Hides chapters whose deletion can still be undone and numbers the rest.
  function renumber() {
    let n = 0;
    for (const chapter of state.chapters) {
      const el = elements.get(chapter.id);
      if (!el) continue;
      el.hidden = Boolean(chapter.pendingDelete);
      if (chapter.pendingDelete) continue;
      n++;
      el.setAttribute("aria-label", `Hoofdstuk ${n}`);
      $(".text", el).setAttribute("aria-label", `Tekst van hoofdstuk ${n}`);
    }
    const wasEmpty = !$("#empty").hidden;
    $("#empty").hidden = !state.ready || n > 0;
    if (!wasEmpty && !$("#empty").hidden) PL.emptyHints?.refresh();
    $("#add").hidden = n === 0;
    document.body.classList.toggle("is-empty", n === 0);
    // The exports come after the first screen (main.js) and then read the
    // scope themselves.
    PL.exporter?.updateScope();
  }

  function renderAll() {
    forgetImages(chaptersEl);
    chaptersEl.replaceChildren();
    elements.clear();
    for (const chapter of state.chapters) {
      const el = buildChapter(chapter);
      elements.set(chapter.id, el);
      chaptersEl.append(el);
    }
    watchImages(chaptersEl);
    renumber();
  }

  // Puts a new chapter's element at its place in state.chapters.
  function insertElement(chapter) {
    const el = buildChapter(chapter);
    elements.set(chapter.id, el);
    const index = state.chapters.indexOf(chapter);
    const next = state.chapters.slice(index + 1).map((c) => elements.get(c.id)).find(Boolean);
    if (next) next.before(el);
    else chaptersEl.append(el);
    watchImages(el);
    renumber();
  }

  // Draws a chapter again after its fields changed.
  function replaceElement(chapter) {
    const old = elements.get(chapter.id);
    forgetImages(old);
    const el = buildChapter(chapter);
    elements.set(chapter.id, el);
    if (old) old.replaceWith(el);
    else chaptersEl.append(el);
    watchImages(el);
    renumber();
  }

  function removeElement(id) {
    forgetImages(elements.get(id));
    elements.get(id)?.remove();
    elements.delete(id);
    renumber();
  }

  // Puts each chapter's element at its place in state.chapters.
  function reorderElements() {
    let previous = null;
    for (const chapter of state.chapters) {
      const el = elements.get(chapter.id);
      if (!el) continue;
      const expected = previous ? previous.nextElementSibling : chaptersEl.firstElementChild;
      if (expected !== el) {
        if (previous) previous.after(el);
        else chaptersEl.prepend(el);
      }
      previous = el;
    }
    renumber();
  }

  // ---- keeping what is being written in view ----

  const scroller = $("#scroller");
  const MARGIN = 12;

  // Scrolls the chapter list so that the span from `top` to `bottom`
  // (window coordinates) lies inside its visible part with a margin; when
  // the span is taller than that part, its top wins.
  function reveal(top, bottom) {
    const box = scroller.getBoundingClientRect();
    let delta = 0;
    if (bottom > box.bottom - MARGIN) delta = bottom - (box.bottom - MARGIN);
    if (top - delta < box.top + MARGIN) delta = top - (box.top + MARGIN);
    if (delta) scroller.scrollTop += delta;
  }

  // Where the caret is drawn, or null when there is no caret in a chapter.
  function caretBox() {
    const selection = getSelection();
    if (!selection.rangeCount || !scroller.contains(selection.focusNode)) return null;
    const range = document.createRange();
    range.setStart(selection.focusNode, selection.focusOffset);
    const rects = range.getClientRects();
    if (rects.length) return rects[rects.length - 1];
    // An empty line has no rectangle of its own; its block has.
    const node = selection.focusNode;
    const block = node instanceof Element ? node : node.parentElement;
    return block?.getBoundingClientRect() ?? null;
  }

  function revealCaret() {
    const box = caretBox();
    if (box && (box.width || box.height)) reveal(box.top, box.bottom);
  }

  // Runs `then` once every image of `el` has loaded (or failed): images
  // change the chapter's height after it was scrolled into view.
  function afterImages(el, then) {
    for (const img of el.querySelectorAll("img")) {
      if (!img.complete || !img.hasAttribute("src")) {
        img.addEventListener("load", then, { once: true });
        img.addEventListener("error", then, { once: true });
      }
    }
  }

  // Shows a whole chapter (its top when it does not fit), then the caret.
  function revealChapter(el) {
    const box = el.getBoundingClientRect();
    reveal(box.top, box.bottom);
    revealCaret();
  }

  function focusText(id, { atEnd = true, scroll = true } = {}) {
    const el = elements.get(id);
    if (!el) return;
    const editor = $(".text", el);
    // Focus first: it brings up the formatting bar, which takes room at the
    // bottom of the window.
    editor.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(editor);
    range.collapse(!atEnd);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    if (!scroll) return;
    revealChapter(el);
    afterImages(el, () => {
      if (el.contains(document.activeElement)) revealChapter(el);
    });
  }

  // The id of the chapter that holds `node`, or null.
  function chapterOf(node) {
    const el = node instanceof Element ? node.closest(".chapter") : node?.parentElement?.closest(".chapter");
    return el && chaptersEl.contains(el) ? el.dataset.id : null;
  }

  PL.render = {
    chaptersEl, renumber, renderAll, insertElement, replaceElement, removeElement, reorderElements, focusText, chapterOf, revealCaret,
    revealChapter, afterImages,
  };
})();
