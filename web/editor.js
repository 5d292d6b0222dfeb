// Writing in a chapter: text changes are saved after a quiet moment, the
// formatting bar and its shortcuts, Markdown typing shortcuts, undo and
// redo, and the link form (Pagelark.editor).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;
  const { saver, chapterById } = PL.model;
  const { chaptersEl, chapterOf } = PL.render;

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
    PL.render.revealCaret();
  });

  // "## ", "- ", "* " or "1. " typed at the start of a line turn it into a
  // heading or a list, as Markdown editors do: in every paragraph or heading,
  // also after a list and wherever the engine put the paragraph. Handled on
  // the space's key press, before the engine inserts the space.
  chaptersEl.addEventListener("keydown", (event) => {
    if (event.key !== " " || event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return;
    const editor = editorOf(event.target);
    if (editor && applyMarkdownShortcut(editor)) event.preventDefault();
  });

  // A web address typed in a text becomes a link once a space or Enter
  // follows it, as it is stored (Pagelark.markup).
  chaptersEl.addEventListener("keydown", (event) => {
    if ((event.key !== " " && event.key !== "Enter") || event.ctrlKey || event.altKey || event.metaKey
        || event.isComposing) return;
    const editor = editorOf(event.target);
    if (editor) linkAddressBeforeCaret(editor);
  });

  function linkAddressBeforeCaret(editor) {
    const selection = getSelection();
    if (!selection.rangeCount || !selection.isCollapsed) return;
    const { startContainer: node, startOffset: offset } = selection.getRangeAt(0);
    if (node.nodeType !== Node.TEXT_NODE || node.parentElement.closest("a, code, pre")) return;
    const word = /\S+$/.exec(node.data.slice(0, offset).replace(/\u00a0/g, " "));
    const start = word ? word.index + (/^[(\["']/.test(word[0]) ? 1 : 0) : -1;
    const found = start >= 0 && /^(https?:\/\/|www\.)/i.test(node.data.slice(start, offset))
      ? PL.markup.webAddress(node.data.slice(start, offset)) : null;
    if (!found) return;
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, start + found.text.length);
    const link = document.createElement("a");
    link.href = found.href;
    range.surroundContents(link);
    // The caret goes back to where it was: after the address and whatever
    // punctuation followed it.
    const rest = link.nextSibling;
    const caret = document.createRange();
    if (rest?.nodeType === Node.TEXT_NODE) caret.setStart(rest, offset - start - found.text.length);
    else caret.setStartAfter(link);
    selection.removeAllRanges();
    selection.addRange(caret);
    markChanged(editor);
  }

  // Removes the first `count` characters of the text in `el`.
  function removeLeading(el, count) {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let left = count;
    for (let node = walker.nextNode(); node && left > 0; node = walker.nextNode()) {
      const taken = Math.min(left, node.data.length);
      node.deleteData(0, taken);
      left -= taken;
    }
  }

  const BLOCK = /^(P|DIV|H[1-6]|LI|UL|OL|BLOCKQUOTE|PRE)$/;
  const isBlockElement = (node) => node instanceof Element && BLOCK.test(node.tagName);

  // The innermost block that holds `node` inside `editor`, or the editor
  // itself for text right in it.
  function innerBlockOf(node, editor) {
    let el = node instanceof Element ? node : node?.parentElement;
    while (el && el !== editor && !isBlockElement(el)) el = el.parentElement;
    return el && editor.contains(el) ? el : editor;
  }

  // The text from the start of the caret's line to the caret: the line
  // starts at its block, or after a line break or a block inside that block.
  function lineBeforeCaret(caret, editor) {
    const scope = innerBlockOf(caret.startContainer, editor);
    let text = "";
    const walker = document.createTreeWalker(scope, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node === caret.startContainer && node.nodeType === Node.TEXT_NODE) {
        return innerBlockOf(node, editor) === scope ? text + node.data.slice(0, caret.startOffset) : "";
      }
      if (caret.comparePoint(node, 0) > 0) break;
      if (node.nodeName === "BR") text = "";
      else if (node.nodeType === Node.TEXT_NODE) text = innerBlockOf(node, editor) === scope ? text + node.data : "";
    }
    return text;
  }

  // Moves `el` out of a paragraph or heading that holds it (an engine may
  // make a list inside the paragraph it was asked to turn into one), so that
  // the editor shows the structure that is stored. What the paragraph held
  // before and after `el` stays around it; an emptied paragraph goes.
  function liftOutOfParagraph(el, editor) {
    for (let parent = el.parentElement; parent && parent !== editor && /^(P|DIV|H[1-6])$/.test(parent.tagName);
      parent = el.parentElement) {
      const rest = parent.cloneNode(false);
      while (el.nextSibling) rest.append(el.nextSibling);
      parent.after(el);
      el.after(rest);
      for (const part of [parent, rest]) {
        if (!part.textContent.trim() && !part.querySelector("li, img")) part.remove();
      }
    }
  }

  function applyMarkdownShortcut(editor) {
    const selection = getSelection();
    if (!selection.rangeCount || !selection.isCollapsed) return false;
    const caret = selection.getRangeAt(0);
    const block = innerBlockOf(caret.startContainer, editor);
    if (block !== editor && !/^(P|DIV|H[1-6])$/.test(block.tagName)) return false;
    const markText = lineBeforeCaret(caret, editor);
    const shortcut = PL.keymap.markdownShortcut(`${markText} `);
    if (!shortcut) return false;
    if (shortcut.command === "ul") document.execCommand("insertUnorderedList");
    else if (shortcut.command === "ol") document.execCommand("insertOrderedList");
    else document.execCommand("formatBlock", false, shortcut.command);
    // Then the mark goes, outside the editing commands: WebKit's "delete"
    // of a list item's whole text takes the list away again.
    const now = getSelection();
    const at = now.rangeCount ? now.getRangeAt(0) : null;
    const node = at && (at.startContainer instanceof Element ? at.startContainer : at.startContainer.parentElement);
    const formatted = node?.closest("li, h1, h2, h3");
    if (formatted && editor.contains(formatted)) {
      liftOutOfParagraph(formatted.tagName === "LI" ? formatted.parentElement : formatted, editor);
      removeLeading(formatted, markText.length);
      if (!formatted.textContent && !formatted.querySelector("br")) formatted.append(document.createElement("br"));
      const start = document.createRange();
      start.setStart(formatted, 0);
      now.removeAllRanges();
      now.addRange(start);
    }
    markChanged(editor);
    return true;
  }

  // ---- where a click or a key lands ----

  // Puts the caret in `editor` at the point nearest to (x, y) in the window;
  // below the text that is its end.
  function caretNear(editor, x, y) {
    const box = editor.getBoundingClientRect();
    if (y >= box.bottom) {
      editor.focus({ preventScroll: true });
      getSelection().removeAllRanges();
      getSelection().addRange(endOf(editor));
      return;
    }
    // Inside the text's padding, where its lines are.
    const style = getComputedStyle(editor);
    const inset = (side) => parseFloat(style[`padding${side}`]) + parseFloat(style[`border${side}Width`]) + 1;
    const px = Math.min(Math.max(x, box.left + inset("Left")), box.right - inset("Right"));
    const py = Math.min(Math.max(y, box.top + inset("Top")), box.bottom - inset("Bottom"));
    let range = null;
    if (document.caretRangeFromPoint) range = document.caretRangeFromPoint(px, py);
    else if (document.caretPositionFromPoint) {
      const at = document.caretPositionFromPoint(px, py);
      if (at) {
        range = document.createRange();
        range.setStart(at.offsetNode, at.offset);
      }
    }
    if (!range || !editor.contains(range.startContainer)) {
      range = document.createRange();
      range.selectNodeContents(editor);
      range.collapse(y < box.top);
    }
    editor.focus({ preventScroll: true });
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // A click in a chapter beside its text (the row of its tools, its margins,
  // beside its source line) or in the list between chapters puts the caret
  // in that chapter's text at the nearest point, as a click in the text
  // would: a click never leaves the keyboard with nothing, so that the
  // words typed next are not lost.
  const scroller = $("#scroller");
  scroller.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (!(target instanceof Element) || target.closest(".text, button, input, a, select, label, [contenteditable]")) return;
    // The scroll bar of the list is no place in it.
    const box = scroller.getBoundingClientRect();
    if (event.clientX >= box.left + scroller.clientLeft + scroller.clientWidth) return;
    let chapter = target.closest(".chapter");
    if (!chapter) {
      const shown = Array.from(chaptersEl.children).filter((el) => !el.hidden);
      chapter = shown.find((el) => event.clientY < el.getBoundingClientRect().bottom) ?? shown.at(-1);
    }
    if (!chapter || !chaptersEl.contains(chapter)) return;
    event.preventDefault();
    caretNear($(".text", chapter), event.clientX, event.clientY);
  });

  // The chapter of a screenshot that arrived while the user was away.
  let nextChapter = null;
  const writeNextIn = (id) => {
    nextChapter = id;
  };
  // A click or a turn of the wheel says where the user is instead.
  for (const type of ["pointerdown", "wheel"]) {
    window.addEventListener(type, () => {
      nextChapter = null;
    }, { capture: true, passive: true });
  }

  // Where typing goes when nothing holds the keyboard: to the chapter of a
  // screenshot that arrived while the user was away, else back to the place
  // last written, when that is in view, else to the end of the lowest text
  // in view, else to the end of the last chapter. Returns whether a text got
  // the caret.
  function resumeWriting() {
    const view = scroller.getBoundingClientRect();
    const inView = (el) => {
      const box = el.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    };
    const waiting = nextChapter && PL.model.elements.get(nextChapter);
    nextChapter = null;
    if (waiting && !waiting.hidden && waiting.isConnected && inView($(".text", waiting))) {
      PL.render.focusText(PL.render.chapterOf(waiting));
      return true;
    }
    const last = lastCaret && PL.model.elements.get(lastCaret.id);
    if (last && !last.hidden && last.isConnected && inView($(".text", last))) {
      const editor = $(".text", last);
      editor.focus({ preventScroll: true });
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(editor.contains(lastCaret.range.startContainer) ? lastCaret.range : endOf(editor));
      PL.render.revealCaret();
      return true;
    }
    const shown = Array.from(chaptersEl.children).filter((el) => !el.hidden);
    const target = shown.filter((el) => inView($(".text", el))).at(-1) ?? shown.at(-1);
    if (!target) return false;
    PL.render.focusText(PL.render.chapterOf(target), { scroll: false });
    PL.render.revealCaret();
    return true;
  }

  function endOf(editor) {
    const range = document.createRange();
    range.selectNodeContents(editor);
    range.collapse(false);
    return range;
  }

  // Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) in a text or the title: the engine
  // keeps the history but not every engine binds keys to it.
  function history(command) {
    document.execCommand(command);
    const editor = editorOf(getSelection().anchorNode) ?? editorOf(document.activeElement);
    if (editor) markChanged(editor);
  }

  // The chapter text that holds `node`, or null.
  function editorOf(node) {
    const el = node instanceof Element ? node : node?.parentElement;
    const editor = el?.closest?.(".text");
    return editor && chaptersEl.contains(editor) ? editor : null;
  }

  // Where spoken text goes: the last caret position in a chapter's text.
  // "selectionchange" comes as a task of its own, which a busy engine runs
  // after the next key; the user's own edits, keys and clicks in a text note
  // the caret at once, so that a key that finds nothing holding the keyboard
  // (resumeWriting) never goes back to an older place.
  let lastCaret = null;
  function noteCaret() {
    const selection = getSelection();
    if (!selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    const editor = editorOf(range.startContainer);
    if (editor) lastCaret = { id: chapterOf(editor), range: range.cloneRange() };
  }
  document.addEventListener("selectionchange", noteCaret);
  for (const kind of ["input", "keyup", "pointerup"]) chaptersEl.addEventListener(kind, noteCaret);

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
      case "h1":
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

  // Marks the chapter of `editor` as changed by a command (the engine sends
  // no input event for those) and schedules the save.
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

  // ---- link form ----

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

  // Closes the link form; with `restore` the text gets back its selection.
  // Returns whether the form was open.
  function closeLinkForm(restore) {
    const form = $("#link-form");
    if (form.hidden) return false;
    form.hidden = true;
    if (restore && linkRange) {
      const editor = editorOf(linkRange.startContainer);
      editor?.focus();
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(linkRange);
    }
    return true;
  }

  $("#link-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const address = PL.links.linkAddress($("#link-input").value);
    closeLinkForm(true);
    if (!address || !linkRange) return;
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
    // The bar has just taken room at the bottom; the caret stays in view.
    if (inText) requestAnimationFrame(() => PL.render.revealCaret());
  });

  PL.editor = { editorOf, format, history, markChanged, closeLinkForm, resumeWriting, writeNextIn, lastCaret: () => lastCaret };
})();
