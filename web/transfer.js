// What enters from outside by pasting or dropping: PNG and JPEG images become
// chapters of their own through the store; HTML is cleaned first. Chapters
// are also reordered by dragging their grip (Pagelark.transfer).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$, toast, showError } = PL.dom;
  const { elements } = PL.model;
  const { chaptersEl, chapterOf } = PL.render;
  const { clean, textFields } = PL.convert;
  const { editorOf, markChanged } = PL.editor;
  const bridge = window.pagelark;

  const INVALID_IMAGE = "Kies een geldige PNG- of JPEG-afbeelding.";
  const CHAPTER_DRAG_TYPE = "application/x-pagelark-chapter";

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

  // The extension the store keeps a picture of this type under, or null.
  const storedExtension = (file) => ({ "image/png": "png", "image/jpeg": "jpg" })[file.type] ?? null;

  function readBase64(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => {
        const text = String(reader.result);
        resolve(text.slice(text.indexOf(",") + 1));
      };
      // The reader's own error is English; the user gets what to do.
      reader.onerror = () => reject(new Error("De afbeelding kan niet worden gelezen. Kies een ander bestand of probeer het opnieuw."));
      reader.readAsDataURL(file);
    });
  }

  // Each PNG or JPEG becomes a chapter of its own, after `afterId` (or at the end).
  async function importImages(files, afterId) {
    let after = afterId;
    for (const file of files) {
      const ext = storedExtension(file);
      if (!ext) {
        toast(INVALID_IMAGE, { kind: "error" });
        continue;
      }
      try {
        const base64 = await readBase64(file);
        const answer = await bridge.call("image:paste", base64, ext);
        if (answer && typeof answer.image === "string") {
          after = PL.chapters.addChapter({ image: answer.image }, { after }).id;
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
      if (safe.trim()) document.execCommand("insertHTML", false, safe);
    } else if (text) {
      document.execCommand("insertText", false, text);
    }
    markChanged(editor);
  }

  // Some engines hand the page no image from the system clipboard (a
  // screenshot tool's copy, a browser's "Copy image"); the native side then
  // reads the clipboard itself and stores the image it finds there.
  async function pasteFromSystem(afterId) {
    try {
      const answer = await bridge.call("clipboard:paste");
      if (answer && typeof answer.image === "string") PL.chapters.addChapter({ image: answer.image }, { after: afterId });
      else if (typeof answer?.error === "string") toast(answer.error, { kind: "error" });
      else toast("Op het klembord staat geen afbeelding.");
    } catch (error) {
      showError(error);
    }
  }

  chaptersEl.addEventListener("paste", (event) => {
    const editor = editorOf(event.target);
    if (!editor) return;
    const data = event.clipboardData;
    const files = imageFiles(data);
    event.preventDefault();
    // A picture offered only in another format (BMP, TIFF, GIF…) is read
    // from the system clipboard natively, which stores it as PNG.
    if (files.length && !files.some(storedExtension)) return pasteFromSystem(chapterOf(editor));
    if (files.length) {
      importImages(files, chapterOf(editor));
      return;
    }
    const html = clean(data?.getData("text/html") ?? "");
    const text = data?.getData("text/plain") ?? "";
    if (html.trim()) insertIntoEditor(editor, { html });
    else if (text) insertIntoEditor(editor, { text });
    else pasteFromSystem(chapterOf(editor));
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

  // The chapter under the pointer and which half of it: { el, where } or null.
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
      if (place && id) PL.chapters.moveChapterTo(id, place.el.dataset.id, place.where);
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
      const fields = safe ? { html: safe, md: PL.convert.toMarkdown(safe) } : textFields(text);
      PL.chapters.addChapter(fields, { after: target });
    }
  });
  PL.transfer = { pasteFromSystem };
})();
