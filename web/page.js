// The note window: shows the current document, lets the user write in it,
// and keeps the native side's copy up to date through the bridge.
(() => {
  "use strict";

  const { defaultTitle, fileBase, titleKey, newId, chapterRecord, hasContent, SaveQueue } = window.PagelarkNotes;
  const bridge = window.pagelark;

  const $ = (selector, root = document) => root.querySelector(selector);
  const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

  const INVALID_IMAGE = "Kies een geldige PNG- of JPEG-afbeelding.";
  const CHAPTER_DRAG_TYPE = "application/x-pagelark-chapter";
  const UNDO_SECONDS = 6;
  const MAX_RECORDING_MS = 15 * 60 * 1000;

  // Text that enters from outside keeps only its structure: paragraphs,
  // headings, lists, emphasis and web links. Everything else, scripts, event
  // attributes, styles and images included, is dropped.
  const TEXT_POLICY = {
    ALLOWED_TAGS: ["p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "b", "strong",
      "i", "em", "u", "s", "a", "blockquote", "code", "pre"],
    ALLOWED_ATTR: ["href"],
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:)/i,
  };

  function clean(html) {
    return window.DOMPurify.sanitize(String(html ?? ""), TEXT_POLICY);
  }

  const turndown = new window.TurndownService({
    headingStyle: "atx",
    bulletListMarker: "-",
    codeBlockStyle: "fenced",
    emDelimiter: "*",
  });

  // List items as "- item" and "1. item", with continuation lines indented
  // under the text, instead of Turndown's wider default.
  turndown.addRule("listItem", {
    filter: "li",
    replacement(content, node, options) {
      const parent = node.parentNode;
      let prefix = `${options.bulletListMarker} `;
      if (parent.nodeName === "OL") {
        const start = Number(parent.getAttribute("start")) || 1;
        prefix = `${start + Array.prototype.indexOf.call(parent.children, node)}. `;
      }
      const body = content.replace(/^\n+/, "").replace(/\n+$/, "\n").replace(/\n/gm, `\n${" ".repeat(prefix.length)}`);
      return prefix + body + (node.nextSibling && !/\n$/.test(body) ? "\n" : "");
    },
  });

  function toMarkdown(html) {
    return html ? turndown.turndown(html) : "";
  }

  // ---- state -------------------------------------------------------------

  const state = {
    ready: false,
    created: Date.now(),
    chapters: [], // {id, html, md, image?, url?, pageTitle?, pendingDelete?, textChanged?}
    imageBase: "pagelark-image://local/",
    screenshotDir: "",
    version: "",
    settings: { trashOriginals: false },
    selected: new Set(),
    deletions: new Map(), // chapter id -> timer of a deletion that can still be undone
    exporting: false,
  };
  const elements = new Map(); // chapter id -> article element

  const chaptersEl = $("#chapters");
  const titleEl = $("#title");

  function chapterById(id) {
    return state.chapters.find((c) => c.id === id);
  }

  function visibleChapters() {
    return state.chapters.filter((c) => !c.pendingDelete);
  }

  // Brings a chapter's html and md up to date with what its editor shows.
  function syncText(chapter) {
    if (!chapter.textChanged) return;
    const el = elements.get(chapter.id);
    chapter.textChanged = false;
    if (!el) return;
    const editor = $(".text", el);
    const html = editor.textContent.trim() === "" && !editor.querySelector("li") ? "" : editor.innerHTML;
    chapter.html = html;
    chapter.md = toMarkdown(html);
  }

  function records(chapters) {
    return chapters.map((c) => {
      syncText(c);
      return chapterRecord(c);
    });
  }

  // The stored document still holds chapters whose deletion can be undone:
  // a deletion reaches the store only when its undo time is over.
  function documentSnapshot() {
    return { created: state.created, chapters: records(state.chapters) };
  }

  // ---- saving --------------------------------------------------------------

  const saver = new SaveQueue({
    snapshot: documentSnapshot,
    send: (doc) => bridge.call("doc:save", doc),
    delay: 400,
    onState: showSaveState,
  });

  function showSaveState(kind, error) {
    const box = $("#save-error");
    document.body.dataset.save = kind;
    if (kind === "error") {
      $("#save-error-text").textContent = `Niet bewaard: ${messageOf(error)}`;
      box.hidden = false;
    } else if (kind === "saved") {
      box.hidden = true;
    }
  }

  function messageOf(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    if (typeof error === "string" && error) return error;
    return "Er ging iets mis.";
  }

  // ---- toasts --------------------------------------------------------------

  function toast(message, { kind = "info", action = null, seconds = 4 } = {}) {
    const box = $("#toasts");
    const item = document.createElement("div");
    item.className = `toast ${kind}`;
    item.setAttribute("role", kind === "error" ? "alert" : "status");
    const text = document.createElement("span");
    text.textContent = message;
    item.append(text);
    let timer = null;
    const close = () => {
      clearTimeout(timer);
      item.remove();
    };
    if (action) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = action.label;
      button.addEventListener("click", () => {
        close();
        action.run();
      });
      item.append(button);
    }
    const dismiss = document.createElement("button");
    dismiss.type = "button";
    dismiss.className = "dismiss";
    dismiss.setAttribute("aria-label", "Melding sluiten");
    dismiss.innerHTML = '<svg aria-hidden="true"><use href="#i-close"/></svg>';
    dismiss.addEventListener("click", close);
    item.append(dismiss);
    box.append(item);
    while (box.children.length > 3) box.firstElementChild.remove();
    timer = setTimeout(close, seconds * 1000);
    item.addEventListener("mouseenter", () => clearTimeout(timer));
    item.addEventListener("mouseleave", () => {
      clearTimeout(timer);
      timer = setTimeout(close, 2000);
    });
    return { close, element: item };
  }

  function showError(error) {
    toast(messageOf(error), { kind: "error", seconds: 7 });
  }

  // ---- rendering -------------------------------------------------------------

  function imageAddress(name) {
    return state.imageBase + encodeURIComponent(name);
  }

  function isWebAddress(url) {
    try {
      const parsed = new URL(url);
      return parsed.protocol === "http:" || parsed.protocol === "https:";
    } catch {
      return false;
    }
  }

  function sourceLabel(chapter) {
    if (chapter.pageTitle && chapter.pageTitle.trim()) return chapter.pageTitle.trim();
    try {
      return new URL(chapter.url).hostname || chapter.url;
    } catch {
      return chapter.url ?? "";
    }
  }

  function buildChapter(chapter) {
    const el = $("#chapter-template").content.firstElementChild.cloneNode(true);
    el.dataset.id = chapter.id;
    const shot = $(".shot", el);
    if (typeof chapter.image === "string") {
      const img = document.createElement("img");
      img.draggable = false;
      img.src = imageAddress(chapter.image);
      shot.append(img);
      img.alt = chapter.pageTitle ? `Schermafbeelding van ${chapter.pageTitle}` : "Schermafbeelding";
      shot.hidden = false;
      el.classList.add("has-image");
    }
    if (typeof chapter.url === "string" || typeof chapter.pageTitle === "string") {
      const link = $(".source a", el);
      link.textContent = sourceLabel(chapter);
      if (typeof chapter.url === "string" && isWebAddress(chapter.url)) {
        link.href = chapter.url;
        link.title = `${link.textContent}\n${chapter.url}`;
      }
    }
    const editor = $(".text", el);
    editor.innerHTML = clean(chapter.html);
    $(".select", el).checked = state.selected.has(chapter.id);
    return el;
  }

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
    $("#empty").hidden = !state.ready || n > 0;
    $("#add").hidden = n === 0;
    document.body.classList.toggle("is-empty", n === 0);
    updateExportScope();
  }

  function renderAll() {
    chaptersEl.replaceChildren();
    elements.clear();
    for (const chapter of state.chapters) {
      const el = buildChapter(chapter);
      elements.set(chapter.id, el);
      chaptersEl.append(el);
    }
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

  function focusText(id, { atEnd = true, scroll = true } = {}) {
    const el = elements.get(id);
    if (!el) return;
    const editor = $(".text", el);
    if (scroll) el.scrollIntoView({ block: "nearest", behavior: "smooth" });
    editor.focus({ preventScroll: true });
    if (atEnd) {
      const range = document.createRange();
      range.selectNodeContents(editor);
      range.collapse(false);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }

  function chapterOf(node) {
    const el = node instanceof Element ? node.closest(".chapter") : node?.parentElement?.closest(".chapter");
    return el && chaptersEl.contains(el) ? el.dataset.id : null;
  }

  // ---- document ----------------------------------------------------------------

  function loadDocument(doc) {
    for (const timer of state.deletions.values()) clearTimeout(timer);
    state.deletions.clear();
    state.selected.clear();
    state.created = typeof doc?.created === "number" && Number.isFinite(doc.created) ? doc.created : Date.now();
    const list = Array.isArray(doc?.chapters) ? doc.chapters : [];
    state.chapters = list
      .filter((c) => c && typeof c === "object")
      .map((c) => ({ ...chapterRecord({ ...c, id: typeof c.id === "string" && c.id ? c.id : newId() }) }));
    showTitle();
    renderAll();
  }

  function addChapter(fields, { after = null, focus = true } = {}) {
    const chapter = chapterRecord({ id: newId(), html: "", md: "", ...fields });
    let index = state.chapters.length;
    if (after) {
      const at = state.chapters.findIndex((c) => c.id === after);
      if (at >= 0) index = at + 1;
    }
    state.chapters.splice(index, 0, chapter);
    const el = buildChapter(chapter);
    elements.set(chapter.id, el);
    const next = state.chapters.slice(index + 1).map((c) => elements.get(c.id)).find(Boolean);
    if (next) next.before(el);
    else chaptersEl.append(el);
    renumber();
    saver.now();
    if (focus) focusText(chapter.id);
    return chapter;
  }

  function currentChapterId() {
    return chapterOf(document.activeElement) ?? null;
  }

  function addTextChapter() {
    addChapter({}, { after: currentChapterId() });
  }

  function moveChapter(id, delta) {
    const visible = visibleChapters();
    const from = visible.findIndex((c) => c.id === id);
    const to = from + delta;
    if (from < 0 || to < 0 || to >= visible.length) return false;
    moveChapterTo(id, visible[to].id, delta > 0 ? "after" : "before");
    return true;
  }

  // Moves a chapter next to another one ("before" or "after" it).
  function moveChapterTo(id, targetId, where) {
    if (id === targetId) return;
    const chapter = chapterById(id);
    if (!chapter || !chapterById(targetId)) return;
    state.chapters.splice(state.chapters.indexOf(chapter), 1);
    const target = state.chapters.findIndex((c) => c.id === targetId);
    state.chapters.splice(where === "after" ? target + 1 : target, 0, chapter);
    reorderElements();
    saver.now();
  }

  function deleteChapter(id) {
    const chapter = chapterById(id);
    if (!chapter || chapter.pendingDelete) return;
    const visible = visibleChapters();
    const position = visible.indexOf(chapter);
    const neighbour = visible[position + 1] ?? visible[position - 1] ?? null;
    chapter.pendingDelete = true;
    state.selected.delete(id);
    renumber();
    if (neighbour) $(".text", elements.get(neighbour.id)).focus({ preventScroll: false });
    else $("#add").focus();
    const note = toast("Hoofdstuk verwijderd.", {
      seconds: UNDO_SECONDS,
      action: { label: "Ongedaan maken", run: () => undoDelete(id) },
    });
    state.deletions.set(id, setTimeout(() => {
      note.close();
      commitDelete(id);
    }, UNDO_SECONDS * 1000));
  }

  function undoDelete(id) {
    const chapter = chapterById(id);
    if (!chapter || !state.deletions.has(id)) return;
    clearTimeout(state.deletions.get(id));
    state.deletions.delete(id);
    chapter.pendingDelete = false;
    renumber();
    focusText(id, { atEnd: false });
  }

  // The deletion becomes final: the image is given up (unless another chapter
  // shows the same one) and the document without the chapter is saved.
  function commitDelete(id) {
    clearTimeout(state.deletions.get(id));
    state.deletions.delete(id);
    const chapter = chapterById(id);
    if (!chapter) return;
    state.chapters.splice(state.chapters.indexOf(chapter), 1);
    elements.get(id)?.remove();
    elements.delete(id);
    renumber();
    if (typeof chapter.image === "string" && !state.chapters.some((c) => c.image === chapter.image)) {
      bridge.call("image:delete", chapter.image).catch(() => {});
    }
    saver.now();
  }

  function commitAllDeletions() {
    for (const id of Array.from(state.deletions.keys())) commitDelete(id);
    $$(".toast").forEach((t) => t.querySelector("button:not(.dismiss)") && t.remove());
  }

  // ---- title -----------------------------------------------------------------

  function storedTitle() {
    try {
      return localStorage.getItem(titleKey(state.created));
    } catch {
      return null;
    }
  }

  // The title field always shows the title in force; page storage only
  // carries an edited one over to the next start.
  function currentTitle() {
    return titleEl.value.trim() || defaultTitle(state.created);
  }

  function showTitle() {
    const edited = storedTitle();
    titleEl.value = edited && edited.trim() ? edited.trim() : defaultTitle(state.created);
    document.title = `${titleEl.value} – Pagelark`;
  }

  titleEl.addEventListener("input", () => {
    const value = titleEl.value;
    try {
      if (value.trim() === "" || value.trim() === defaultTitle(state.created)) localStorage.removeItem(titleKey(state.created));
      else localStorage.setItem(titleKey(state.created), value.trim());
    } catch {
      // Without page storage the title still holds for this session.
    }
    document.title = `${value.trim() || defaultTitle(state.created)} – Pagelark`;
  });
  titleEl.addEventListener("blur", () => {
    if (titleEl.value.trim() === "") titleEl.value = defaultTitle(state.created);
  });
  titleEl.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.ctrlKey) {
      event.preventDefault();
      const first = visibleChapters()[0];
      if (first) focusText(first.id);
      else titleEl.blur();
    }
  });

  // ---- editing -------------------------------------------------------------------

  try {
    document.execCommand("defaultParagraphSeparator", false, "p");
  } catch {
    // Older engines keep their own separator; both forms convert alike.
  }

  chaptersEl.addEventListener("input", (event) => {
    if (!event.target.classList?.contains("text")) return;
    const chapter = chapterById(chapterOf(event.target));
    if (!chapter) return;
    chapter.textChanged = true;
    saver.schedule();
  });

  function editorOf(node) {
    const el = node instanceof Element ? node : node?.parentElement;
    const editor = el?.closest?.(".text");
    return editor && chaptersEl.contains(editor) ? editor : null;
  }

  // Where spoken text goes: the last caret position in a chapter's text.
  let lastCaret = null;
  document.addEventListener("selectionchange", () => {
    const selection = getSelection();
    if (!selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    const editor = editorOf(range.startContainer);
    if (editor) lastCaret = { id: chapterOf(editor), range: range.cloneRange() };
  });

  function format(kind) {
    const editor = editorOf(getSelection().anchorNode) ?? editorOf(document.activeElement);
    if (!editor) return;
    editor.focus();
    switch (kind) {
      case "bold":
        document.execCommand("bold");
        break;
      case "italic":
        document.execCommand("italic");
        break;
      case "heading": {
        const block = blockOf(getSelection().anchorNode, editor);
        const isHeading = block && /^H[1-6]$/.test(block.tagName);
        document.execCommand("formatBlock", false, isHeading ? "p" : "h2");
        break;
      }
      case "paragraph":
        document.execCommand("formatBlock", false, "p");
        break;
      case "h2":
      case "h3":
        document.execCommand("formatBlock", false, kind);
        break;
      case "ul":
        document.execCommand("insertUnorderedList");
        break;
      case "ol":
        document.execCommand("insertOrderedList");
        break;
      case "link":
        openLinkForm();
        return;
    }
    markChanged(editor);
  }

  function blockOf(node, editor) {
    let el = node instanceof Element ? node : node?.parentElement;
    while (el && el !== editor && el.parentElement !== editor) el = el.parentElement;
    return el && el !== editor ? el : null;
  }

  function markChanged(editor) {
    const chapter = chapterById(chapterOf(editor));
    if (!chapter) return;
    chapter.textChanged = true;
    saver.schedule();
  }

  const formatbar = $("#formatbar");
  formatbar.addEventListener("mousedown", (event) => {
    if (event.target.closest("button[data-format]")) event.preventDefault();
  });
  formatbar.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-format]");
    if (button) format(button.dataset.format);
  });

  let linkRange = null;
  function openLinkForm() {
    const selection = getSelection();
    linkRange = selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
    if (!linkRange || !editorOf(linkRange.startContainer)) return;
    const form = $("#link-form");
    form.hidden = false;
    const existing = (linkRange.startContainer.parentElement ?? linkRange.startContainer).closest?.("a");
    $("#link-input").value = existing?.getAttribute("href") ?? "https://";
    $("#link-input").focus();
    $("#link-input").select();
  }

  function closeLinkForm(restore) {
    const form = $("#link-form");
    if (form.hidden) return;
    form.hidden = true;
    if (restore && linkRange) {
      const editor = editorOf(linkRange.startContainer);
      editor?.focus();
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(linkRange);
    }
  }

  $("#link-form").addEventListener("submit", (event) => {
    event.preventDefault();
    let address = $("#link-input").value.trim();
    if (address && !/^[a-z][a-z0-9+.-]*:/i.test(address)) address = `https://${address}`;
    closeLinkForm(true);
    if (!address || !/^(https?:|mailto:)/i.test(address) || !linkRange) return;
    const editor = editorOf(linkRange.startContainer);
    if (linkRange.collapsed) {
      const a = document.createElement("a");
      a.href = address;
      a.textContent = address.replace(/^mailto:/i, "");
      document.execCommand("insertHTML", false, a.outerHTML);
    } else {
      document.execCommand("createLink", false, address);
    }
    if (editor) markChanged(editor);
  });
  $("#link-input").addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeLinkForm(true);
    }
  });

  // The formatting bar belongs to the text being edited.
  document.addEventListener("focusin", (event) => {
    const inText = Boolean(editorOf(event.target));
    // Focus on a message keeps the bar as it is, so the message does not move
    // away under the pointer.
    const inBar = formatbar.contains(event.target) || $("#toasts").contains(event.target);
    if (inText) formatbar.hidden = false;
    else if (!inBar) {
      formatbar.hidden = true;
      $("#link-form").hidden = true;
    }
    document.body.classList.toggle("editing", !formatbar.hidden);
  });

  // Links in the text open with Ctrl+click (a plain click places the caret);
  // the source line opens with any click. Both go to the system browser.
  chaptersEl.addEventListener("click", (event) => {
    const link = event.target.closest("a");
    if (link && chaptersEl.contains(link)) {
      event.preventDefault();
      const inText = Boolean(editorOf(link));
      const href = link.getAttribute("href");
      if (href && (!inText || event.ctrlKey || event.metaKey)) bridge.call("url:open", href).catch(showError);
      return;
    }
    const tool = event.target.closest("[data-tool]");
    if (tool) {
      const id = chapterOf(tool);
      if (tool.dataset.tool === "up" && moveChapter(id, -1)) tool.focus();
      else if (tool.dataset.tool === "down" && moveChapter(id, 1)) tool.focus();
      else if (tool.dataset.tool === "delete") deleteChapter(id);
      return;
    }
    const shot = event.target.closest(".shot");
    if (shot) {
      const chapter = chapterById(chapterOf(shot));
      if (chapter?.image) bridge.call("image:open", chapter.image).catch(showError);
    }
  });
  chaptersEl.addEventListener("auxclick", (event) => {
    const link = event.target.closest("a");
    if (link) event.preventDefault();
  });

  chaptersEl.addEventListener("change", (event) => {
    if (!event.target.classList.contains("select")) return;
    const id = chapterOf(event.target);
    if (event.target.checked) state.selected.add(id);
    else state.selected.delete(id);
    updateExportScope();
  });

  // ---- paste and drop ---------------------------------------------------------------

  function imageFiles(dataTransfer) {
    const files = [];
    for (const item of dataTransfer?.items ?? []) {
      if (item.kind === "file" && item.type.startsWith("image/")) {
        const file = item.getAsFile();
        if (file) files.push(file);
      }
    }
    if (files.length === 0) {
      for (const file of dataTransfer?.files ?? []) if (file.type.startsWith("image/")) files.push(file);
    }
    return files;
  }

  function readBase64(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => {
        const text = String(reader.result);
        resolve(text.slice(text.indexOf(",") + 1));
      };
      reader.onerror = () => reject(reader.error ?? new Error("De afbeelding kan niet worden gelezen."));
      reader.readAsDataURL(file);
    });
  }

  // Each PNG or JPEG becomes a chapter of its own, after `afterId` (or at the end).
  async function importImages(files, afterId) {
    let after = afterId;
    for (const file of files) {
      const ext = file.type === "image/png" ? "png" : file.type === "image/jpeg" ? "jpg" : null;
      if (!ext) {
        toast(INVALID_IMAGE, { kind: "error" });
        continue;
      }
      try {
        const base64 = await readBase64(file);
        const answer = await bridge.call("image:paste", base64, ext);
        if (answer && typeof answer.image === "string") {
          after = addChapter({ image: answer.image }, { after }).id;
        } else {
          toast(typeof answer?.error === "string" ? answer.error : INVALID_IMAGE, { kind: "error" });
        }
      } catch (error) {
        showError(error);
      }
    }
  }

  function insertIntoEditor(editor, { html = null, text = null }) {
    if (html !== null) {
      const safe = clean(html);
      if (safe) document.execCommand("insertHTML", false, safe);
    } else if (text) {
      document.execCommand("insertText", false, text);
    }
    markChanged(editor);
  }

  chaptersEl.addEventListener("paste", (event) => {
    const editor = editorOf(event.target);
    if (!editor) return;
    const data = event.clipboardData;
    const files = imageFiles(data);
    event.preventDefault();
    if (files.length) {
      importImages(files, chapterOf(editor));
      return;
    }
    const html = data.getData("text/html");
    if (html) insertIntoEditor(editor, { html });
    else insertIntoEditor(editor, { text: data.getData("text/plain") });
  });

  // Text dragged within the page's own texts may move as the engine does it;
  // everything from outside is sanitised first.
  let internalTextDrag = false;
  chaptersEl.addEventListener("dragstart", (event) => {
    const grip = event.target.closest?.(".grip");
    if (grip) {
      const id = chapterOf(grip);
      event.dataTransfer.setData(CHAPTER_DRAG_TYPE, id);
      event.dataTransfer.effectAllowed = "move";
      const el = elements.get(id);
      if (el) {
        event.dataTransfer.setDragImage(el, 20, 20);
        el.classList.add("dragging");
      }
      return;
    }
    internalTextDrag = Boolean(editorOf(event.target));
  });
  document.addEventListener("dragend", () => {
    internalTextDrag = false;
    $$(".chapter.dragging, .chapter.drop-before, .chapter.drop-after").forEach((el) =>
      el.classList.remove("dragging", "drop-before", "drop-after"));
    $("#drop-hint").hidden = true;
  });

  function isChapterDrag(event) {
    return Array.from(event.dataTransfer?.types ?? []).includes(CHAPTER_DRAG_TYPE);
  }

  function hasFiles(event) {
    return Array.from(event.dataTransfer?.types ?? []).includes("Files");
  }

  function dropPlace(event) {
    const el = event.target.closest?.(".chapter");
    if (!el || !chaptersEl.contains(el)) return null;
    const box = el.getBoundingClientRect();
    return { el, where: event.clientY < box.top + box.height / 2 ? "before" : "after" };
  }

  document.addEventListener("dragover", (event) => {
    if (isChapterDrag(event)) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      $$(".chapter.drop-before, .chapter.drop-after").forEach((el) => el.classList.remove("drop-before", "drop-after"));
      const place = dropPlace(event);
      if (place) place.el.classList.add(`drop-${place.where}`);
      return;
    }
    if (hasFiles(event)) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
      $("#drop-hint").hidden = false;
      return;
    }
    if (!internalTextDrag) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    }
  });
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) $("#drop-hint").hidden = true;
  });

  document.addEventListener("drop", (event) => {
    $("#drop-hint").hidden = true;
    if (isChapterDrag(event)) {
      event.preventDefault();
      const id = event.dataTransfer.getData(CHAPTER_DRAG_TYPE);
      const place = dropPlace(event);
      document.dispatchEvent(new Event("dragend"));
      if (place && id) moveChapterTo(id, place.el.dataset.id, place.where);
      return;
    }
    if (internalTextDrag) return;
    event.preventDefault();
    const files = imageFiles(event.dataTransfer);
    const target = chapterOf(event.target);
    if (files.length) {
      importImages(files, target);
      return;
    }
    const html = event.dataTransfer.getData("text/html");
    const text = event.dataTransfer.getData("text/plain");
    if (!html && !text) return;
    const editor = editorOf(event.target);
    if (editor) {
      editor.focus();
      const range = document.caretRangeFromPoint?.(event.clientX, event.clientY);
      if (range && editor.contains(range.startContainer)) {
        const selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      }
      insertIntoEditor(editor, html ? { html } : { text });
    } else {
      const safe = html ? clean(html) : "";
      const fields = safe ? { html: safe, md: toMarkdown(safe) } : { html: textToHtml(text), md: toMarkdown(textToHtml(text)) };
      addChapter(fields, { after: target });
    }
  });

  function textToHtml(text) {
    const box = document.createElement("div");
    for (const part of String(text).split(/\n{2,}/)) {
      if (!part.trim()) continue;
      const p = document.createElement("p");
      p.textContent = part;
      box.append(p);
    }
    return box.innerHTML.replace(/\n/g, "<br>");
  }

  // ---- image context menu -------------------------------------------------------------

  let imageMenuFor = null;
  chaptersEl.addEventListener("contextmenu", (event) => {
    const shot = event.target.closest(".shot");
    if (!shot) return;
    event.preventDefault();
    imageMenuFor = chapterOf(shot);
    const menu = $("#image-menu");
    menu.hidden = false;
    const box = shot.getBoundingClientRect();
    const x = event.clientX || box.left + 12;
    const y = event.clientY || box.top + 12;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    menu.style.left = `${Math.max(4, Math.min(x, innerWidth - width - 4))}px`;
    menu.style.top = `${Math.max(4, Math.min(y, innerHeight - height - 4))}px`;
    openMenus.add(menu);
    menu.querySelector("button").focus();
  });
  $("#image-menu").addEventListener("click", async (event) => {
    const item = event.target.closest("[data-image]");
    if (!item) return;
    const chapter = chapterById(imageMenuFor);
    closeMenus();
    if (!chapter?.image) return;
    try {
      if (item.dataset.image === "open") {
        await bridge.call("image:open", chapter.image);
      } else {
        const answer = await bridge.call("image:copy", chapter.image);
        if (answer?.ok) toast("Afbeelding gekopieerd.");
        else toast("De afbeelding kan niet worden gekopieerd.", { kind: "error" });
      }
    } catch (error) {
      showError(error);
    }
  });

  // ---- menus ------------------------------------------------------------------------

  const openMenus = new Set();

  function toggleMenu(button, menu) {
    const open = menu.hidden;
    closeMenus();
    if (!open) return;
    menu.hidden = false;
    button.setAttribute("aria-expanded", "true");
    openMenus.add(menu);
    menu.querySelector("button:not([disabled])")?.focus();
  }

  function closeMenus({ refocus = false } = {}) {
    for (const menu of openMenus) {
      menu.hidden = true;
      const button = document.getElementById(menu.getAttribute("aria-labelledby") ?? "");
      button?.setAttribute("aria-expanded", "false");
      if (refocus) button?.focus();
    }
    openMenus.clear();
  }

  for (const [buttonId, menuId] of [["export-button", "export-menu"], ["more-button", "more-menu"]]) {
    const button = document.getElementById(buttonId);
    const menu = document.getElementById(menuId);
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      toggleMenu(button, menu);
    });
  }

  document.addEventListener("click", (event) => {
    for (const menu of openMenus) if (menu.contains(event.target)) return;
    closeMenus();
  });

  // Arrow keys walk through an open menu.
  document.addEventListener("keydown", (event) => {
    const menu = Array.from(openMenus).find((m) => m.contains(document.activeElement));
    if (!menu || !["ArrowDown", "ArrowUp", "Home", "End", "Tab"].includes(event.key)) return;
    const items = $$("button:not([disabled])", menu);
    if (event.key === "Tab") {
      closeMenus();
      return;
    }
    event.preventDefault();
    const at = items.indexOf(document.activeElement);
    const next = event.key === "Home" ? 0 : event.key === "End" ? items.length - 1
      : (at + (event.key === "ArrowDown" ? 1 : -1) + items.length) % items.length;
    items[next]?.focus();
  });

  $("#more-menu").addEventListener("click", (event) => {
    const item = event.target.closest("[data-action]");
    if (!item) return;
    closeMenus();
    if (item.dataset.action === "new") askNewDocument();
    else if (item.dataset.action === "archive") bridge.call("archive:open").catch(showError);
    else if (item.dataset.action === "settings") openSettings();
  });

  // ---- export ----------------------------------------------------------------------------

  function exportChapters() {
    const visible = visibleChapters();
    const chosen = visible.filter((c) => state.selected.has(c.id));
    return chosen.length ? chosen : visible;
  }

  function exportPayload() {
    const title = currentTitle();
    return { title, fileBase: fileBase(title, state.created), chapters: records(exportChapters()) };
  }

  function updateExportScope() {
    const count = visibleChapters().filter((c) => state.selected.has(c.id)).length;
    $("#export-scope").textContent = count === 0 ? "Alle hoofdstukken"
      : count === 1 ? "1 geselecteerd hoofdstuk" : `${count} geselecteerde hoofdstukken`;
    document.body.classList.toggle("has-selection", count > 0);
  }

  const EXPORTS = {
    markdown: "export:markdown",
    pdf: "export:pdf",
    copy: "export:copy",
  };

  async function runExport(kind) {
    if (state.exporting || !EXPORTS[kind]) return;
    state.exporting = true;
    document.body.classList.add("busy");
    try {
      const answer = await bridge.call(EXPORTS[kind], exportPayload());
      if (answer?.ok === true) {
        if (kind === "copy") toast("Gekopieerd naar het klembord.");
        else toast(`Opgeslagen: ${answer.file ?? ""}`, { seconds: 6 });
      }
    } catch (error) {
      showError(error);
    } finally {
      state.exporting = false;
      document.body.classList.remove("busy");
    }
  }

  $("#export-menu").addEventListener("click", (event) => {
    const item = event.target.closest("[data-export]");
    if (!item) return;
    closeMenus();
    runExport(item.dataset.export);
  });

  // ---- new document, settings, window ------------------------------------------------

  function dialogAnswer(dialog) {
    return new Promise((resolve) => {
      const onClick = (event) => {
        const button = event.target.closest("[data-close]");
        if (button) dialog.close(button.dataset.close);
      };
      dialog.addEventListener("click", onClick);
      dialog.addEventListener("close", () => {
        dialog.removeEventListener("click", onClick);
        resolve(dialog.returnValue);
      }, { once: true });
      dialog.returnValue = "cancel";
      dialog.showModal();
    });
  }

  async function askNewDocument() {
    const content = hasContent(records(visibleChapters()));
    if (content && (await dialogAnswer($("#confirm-new"))) !== "ok") return;
    commitAllDeletions();
    const saved = await saver.flush();
    if (!saved) {
      toast("Het huidige document is nog niet bewaard; er is geen nieuw document begonnen.", { kind: "error", seconds: 7 });
      return;
    }
    try {
      const doc = await bridge.call("doc:new");
      loadDocument(doc);
      toast("Nieuw document begonnen. Het vorige staat in het archief.");
      titleEl.focus();
    } catch (error) {
      showError(error);
    }
  }

  function openSettings() {
    $("#trash-originals").checked = Boolean(state.settings.trashOriginals);
    $("#screenshot-dir").textContent = state.screenshotDir || "Geen map gevonden";
    $("#version").textContent = state.version || "onbekend";
    dialogAnswer($("#settings"));
  }

  $("#trash-originals").addEventListener("change", async (event) => {
    const box = event.target;
    try {
      const settings = await bridge.call("settings:set", { trashOriginals: box.checked });
      if (settings && typeof settings === "object") state.settings = settings;
    } catch (error) {
      showError(error);
    }
    box.checked = Boolean(state.settings.trashOriginals);
  });

  $("#quit").addEventListener("click", async () => {
    commitAllDeletions();
    await saver.flush();
    bridge.call("app:quit").catch(showError);
  });

  function hideWindow() {
    closeMenus();
    saver.flush();
    bridge.call("window:hide").catch(showError);
  }

  $("#hide").addEventListener("click", hideWindow);
  $("#add").addEventListener("click", addTextChapter);
  $("#empty-start").addEventListener("click", addTextChapter);
  $("#scroller").addEventListener("click", (event) => {
    // A click in the empty space below the last chapter continues its text.
    if (event.target.id !== "scroller") return;
    const last = visibleChapters().at(-1);
    if (last) focusText(last.id, { scroll: false });
  });
  $("#save-retry").addEventListener("click", () => saver.now());

  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") saver.flush();
  });
  window.addEventListener("pagehide", () => saver.flush());

  // ---- voice notes ---------------------------------------------------------------------------

  const voice = {
    mode: null, // null, "missing", "model", "recording", "busy"
    recorder: null,
    downloading: false,
  };
  const voiceButton = $("#voice");

  function showVoice(mode) {
    voice.mode = mode;
    const panel = $("#voice-panel");
    panel.hidden = mode === null;
    for (const body of $$(".panel-body", panel)) body.hidden = body.dataset.voice !== mode;
    voiceButton.classList.toggle("recording", mode === "recording");
    voiceButton.setAttribute("aria-pressed", mode === "recording" ? "true" : "false");
    voiceButton.setAttribute("aria-label", mode === "recording" ? "Opname stoppen en uitschrijven" : "Spraaknotitie opnemen");
  }

  function applyStatus(status) {
    const ready = Boolean(status?.binary && status?.model);
    voiceButton.dataset.state = !status?.binary ? "missing" : ready ? "ready" : "model";
  }

  async function speechStatus() {
    try {
      const status = await bridge.call("speech:status");
      applyStatus(status);
      return status ?? {};
    } catch (error) {
      showError(error);
      return null;
    }
  }

  voiceButton.addEventListener("click", async () => {
    if (voice.mode === "recording") return stopRecording();
    if (voice.mode === "busy") return;
    if (voice.mode !== null && voice.mode !== "model") return showVoice(null);
    const status = await speechStatus();
    if (!status) return;
    if (!status.binary) {
      showVoice("missing");
      $("#voice-panel [data-voice='missing'] button").focus();
    } else if (!status.model || status.downloading) {
      showVoice("model");
      showDownload(status.downloading || voice.downloading);
      $("#model-download").focus();
    } else {
      startRecording();
    }
  });

  function showDownload(running) {
    voice.downloading = running;
    const button = $("#model-download");
    button.disabled = running;
    button.textContent = running ? "Bezig met downloaden…" : "Model downloaden";
    $("#model-progress").hidden = !running;
    if (running) $("#model-message").textContent = "";
  }

  $("#model-download").addEventListener("click", async () => {
    showDownload(true);
    $("#model-progress").value = 0;
    try {
      const done = await bridge.call("speech:download");
      showDownload(false);
      if (done) {
        applyStatus({ binary: true, model: true });
        showVoice(null);
        toast("Het spraakmodel is klaar. Klik op de microfoon om op te nemen.");
        voiceButton.focus();
      } else {
        $("#model-message").textContent = "Het model is niet binnengekomen. Probeer het opnieuw.";
      }
    } catch (error) {
      showDownload(false);
      $("#model-message").textContent = messageOf(error);
    }
  });

  function onProgress(fraction) {
    const value = Number(fraction);
    if (!Number.isFinite(value)) return;
    const bar = $("#model-progress");
    bar.hidden = false;
    bar.value = Math.max(0, Math.min(1, value));
    bar.setAttribute("aria-valuetext", `${Math.round(bar.value * 100)} procent`);
  }

  for (const button of $$("[data-voice-close]")) {
    button.addEventListener("click", () => {
      showVoice(null);
      voiceButton.focus();
    });
  }

  async function startRecording() {
    const caret = lastCaret;
    let stream;
    try {
      await bridge.call("speech:mic");
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      });
    } catch (error) {
      toast(error?.name === "NotAllowedError" ? "Pagelark mag de microfoon niet gebruiken."
        : error?.name === "NotFoundError" ? "Er is geen microfoon gevonden."
        : `De microfoon kan niet worden gestart: ${messageOf(error)}`, { kind: "error", seconds: 7 });
      return;
    }
    const context = new AudioContext();
    const source = context.createMediaStreamSource(stream);
    const processor = context.createScriptProcessor(4096, 1, 1);
    const chunks = [];
    processor.onaudioprocess = (event) => {
      chunks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
    };
    source.connect(processor);
    processor.connect(context.destination);
    const started = Date.now();
    const tick = () => {
      const seconds = Math.floor((Date.now() - started) / 1000);
      $("#rec-time").textContent = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
      if (Date.now() - started > MAX_RECORDING_MS) stopRecording();
    };
    voice.recorder = {
      caret,
      chunks,
      rate: context.sampleRate,
      timer: setInterval(tick, 250),
      finish() {
        clearInterval(this.timer);
        processor.onaudioprocess = null;
        source.disconnect();
        processor.disconnect();
        for (const track of stream.getTracks()) track.stop();
        context.close().catch(() => {});
      },
    };
    tick();
    showVoice("recording");
    $("#rec-stop").focus();
  }

  function cancelRecording() {
    if (!voice.recorder) return;
    voice.recorder.finish();
    voice.recorder = null;
    showVoice(null);
    voiceButton.focus();
  }

  async function stopRecording() {
    const recorder = voice.recorder;
    if (!recorder) return;
    recorder.finish();
    voice.recorder = null;
    showVoice("busy");
    try {
      const wav = window.PagelarkWav.wavFromChunks(recorder.chunks, recorder.rate);
      const text = await bridge.call("speech:transcribe", Array.from(wav));
      showVoice(null);
      const spoken = typeof text === "string" ? text.trim() : "";
      if (spoken) insertSpoken(spoken, recorder.caret);
      else toast("Er is geen spraak herkend.");
    } catch (error) {
      showVoice(null);
      showError(error);
    }
  }

  $("#rec-stop").addEventListener("click", stopRecording);
  $("#rec-cancel").addEventListener("click", cancelRecording);

  // Spoken text goes where the caret last was; without one it starts a new chapter.
  function insertSpoken(text, caret) {
    const el = caret && elements.get(caret.id);
    const chapter = caret && chapterById(caret.id);
    if (el && chapter && !chapter.pendingDelete) {
      const editor = $(".text", el);
      editor.focus({ preventScroll: true });
      const selection = getSelection();
      selection.removeAllRanges();
      if (editor.contains(caret.range.startContainer)) selection.addRange(caret.range);
      else {
        const range = document.createRange();
        range.selectNodeContents(editor);
        range.collapse(false);
        selection.addRange(range);
      }
      const before = selection.getRangeAt(0).startContainer.textContent ?? "";
      const offset = selection.getRangeAt(0).startOffset;
      const needsSpace = offset > 0 && !/\s$/.test(before.slice(0, offset));
      document.execCommand("insertText", false, (needsSpace ? " " : "") + text);
      markChanged(editor);
      el.scrollIntoView({ block: "nearest" });
    } else {
      const html = textToHtml(text);
      addChapter({ html, md: toMarkdown(html) });
    }
  }

  // ---- keys ------------------------------------------------------------------------------

  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented) return;
    if (event.key === "Escape") {
      if (document.querySelector("dialog[open]")) return;
      event.preventDefault();
      if (openMenus.size) return closeMenus({ refocus: true });
      if (!$("#link-form").hidden) return closeLinkForm(true);
      if (voice.mode === "recording") return cancelRecording();
      if (voice.mode !== null && voice.mode !== "busy") {
        showVoice(null);
        return voiceButton.focus();
      }
      return hideWindow();
    }
    const ctrl = event.ctrlKey || event.metaKey;
    if (ctrl && event.key === "Enter") {
      event.preventDefault();
      return addTextChapter();
    }
    const id = chapterOf(document.activeElement);
    const onGrip = document.activeElement?.classList?.contains("grip");
    if ((event.altKey || onGrip) && !ctrl && (event.key === "ArrowUp" || event.key === "ArrowDown") && id) {
      event.preventDefault();
      const focused = document.activeElement;
      const selection = getSelection();
      const range = selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
      if (moveChapter(id, event.key === "ArrowUp" ? -1 : 1)) {
        focused.focus({ preventScroll: true });
        if (range && editorOf(focused)) {
          selection.removeAllRanges();
          selection.addRange(range);
        }
        elements.get(id)?.scrollIntoView({ block: "nearest" });
      }
      return;
    }
    if (!editorOf(document.activeElement) || !ctrl) return;
    const key = event.key.toLowerCase();
    let command = null;
    if (key === "k" && !event.shiftKey) command = "link";
    else if (event.altKey && event.code === "Digit2") command = "h2";
    else if (event.altKey && event.code === "Digit3") command = "h3";
    else if (event.altKey && event.code === "Digit0") command = "paragraph";
    else if (event.shiftKey && event.code === "Digit8") command = "ul";
    else if (event.shiftKey && event.code === "Digit7") command = "ol";
    if (command) {
      event.preventDefault();
      format(command);
    }
  });

  // ---- events from the native side ---------------------------------------------------------

  const waiting = [];
  function whenReady(handler) {
    return (payload) => (state.ready ? handler(payload) : waiting.push(() => handler(payload)));
  }

  function onShot(payload) {
    if (!payload || typeof payload.image !== "string") return;
    const fields = { image: payload.image };
    if (typeof payload.url === "string") fields.url = payload.url;
    if (typeof payload.pageTitle === "string") fields.pageTitle = payload.pageTitle;
    addChapter(fields);
  }

  function onImportError(payload) {
    toast(typeof payload?.message === "string" ? payload.message : "Een schermafbeelding kon niet worden toegevoegd.", { kind: "error", seconds: 7 });
  }

  // ---- start -------------------------------------------------------------------------------

  async function start() {
    if (!bridge) {
      document.body.classList.add("broken");
      toast("De verbinding met Pagelark ontbreekt.", { kind: "error", seconds: 3600 });
      return;
    }
    bridge.on("shot:new", whenReady(onShot));
    bridge.on("import:error", whenReady(onImportError));
    bridge.on("speech:progress", onProgress);
    let info;
    try {
      info = await bridge.call("init");
    } catch (error) {
      toast(`Pagelark kan het document niet laden: ${messageOf(error)}`, { kind: "error", seconds: 3600 });
      return;
    }
    if (typeof info?.imageBase === "string" && info.imageBase) state.imageBase = info.imageBase;
    state.screenshotDir = typeof info?.screenshotDir === "string" ? info.screenshotDir : "";
    state.version = typeof info?.version === "string" ? info.version : "";
    if (info?.settings && typeof info.settings === "object") state.settings = info.settings;
    state.ready = true;
    loadDocument(info?.doc);
    document.body.classList.add("ready");
    for (const run of waiting.splice(0)) run();
    bridge.call("speech:status").then(applyStatus, () => {});
    const last = visibleChapters().at(-1);
    if (last) elements.get(last.id)?.scrollIntoView({ block: "end" });
  }

  start();
})();
