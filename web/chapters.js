// What the user does to whole chapters: load a document, add, move and
// delete chapters (a deletion can be undone for a few seconds, with Ctrl+Z
// or the message's button). Every change
// is saved at once (Pagelark.chapters).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$, toast, showError } = PL.dom;
  const { state } = PL;
  const { elements, saver, chapterById } = PL.model;
  const list = PL.chapterList;
  const render = PL.render;
  const bridge = window.pagelark;

  const UNDO_SECONDS = 6;
  const DOUBLE_CLICK_MS = 600;

  function loadDocument(doc) {
    for (const { timer } of state.deletions.values()) clearTimeout(timer);
    state.deletions.clear();
    lastDeleted = null;
    state.selected.clear();
    state.created = list.createdOf(doc);
    state.chapters = list.fromDocument(doc);
    PL.title.show();
    render.renderAll();
  }

  function addChapter(fields, { after = null, focus = true } = {}) {
    const chapter = PL.notes.chapterRecord({ id: PL.notes.newId(), html: "", md: "", ...fields });
    state.chapters.splice(list.insertIndex(state.chapters, after), 0, chapter);
    forgetDeletion();
    render.insertElement(chapter);
    saver.now();
    if (focus) render.focusText(chapter.id);
    return chapter;
  }

  // A new screenshot: it fills the last chapter when nothing has been put in
  // that one yet (a new document starts with one), else it follows it.
  function addShot(fields, { focus = true } = {}) {
    const last = PL.model.visibleChapters().at(-1);
    if (!last || !list.isBlank(PL.model.records([last])[0])) return addChapter(fields, { focus });
    Object.assign(last, fields);
    forgetDeletion();
    // The user may have the caret in that empty chapter: it stays there.
    const hadCaret = PL.model.elements.get(last.id)?.contains(document.activeElement);
    render.replaceElement(last);
    saver.now();
    if (focus || hadCaret) render.focusText(last.id, { scroll: focus });
    return last;
  }

  function currentChapterId() {
    return render.chapterOf(document.activeElement) ?? null;
  }

  // A new empty chapter after the one being edited, or at the end.
  function addTextChapter() {
    addChapter({}, { after: currentChapterId() });
  }

  // Moves a chapter `delta` places among the visible ones; false at either end.
  function moveChapter(id, delta) {
    const step = list.stepTarget(state.chapters, id, delta);
    if (!step) return false;
    moveChapterTo(id, step.targetId, step.where);
    return true;
  }

  // Moves a chapter next to another one ("before" or "after" it).
  function moveChapterTo(id, targetId, where) {
    if (!list.moveTo(state.chapters, id, targetId, where)) return;
    forgetDeletion();
    render.reorderElements();
    saver.now();
    const shown = PL.model.visibleChapters();
    PL.dom.announce(`Hoofdstuk verplaatst naar plaats ${shown.findIndex((c) => c.id === id) + 1} van ${shown.length}.`);
  }

  // The chapter deleted last, while Ctrl+Z still brings it back: until its
  // undo time is over or the user does something else.
  let lastDeleted = null;
  // A double click on a delete button must not also delete the chapter that
  // moves up under the pointer.
  let deleteBlockedUntil = 0;

  function deleteChapter(id) {
    const chapter = chapterById(id);
    if (!chapter || chapter.pendingDelete) return;
    const neighbour = list.neighbourOf(state.chapters, id);
    chapter.pendingDelete = true;
    state.selected.delete(id);
    render.renumber();
    if (neighbour) render.focusText(neighbour.id, { atEnd: false });
    else $("#add").focus();
    const note = toast("Hoofdstuk verwijderd.", {
      seconds: UNDO_SECONDS,
      action: { label: "Ongedaan maken", run: () => undoDelete(id) },
    });
    state.deletions.set(id, {
      note,
      timer: setTimeout(() => {
        note.close();
        commitDelete(id);
      }, UNDO_SECONDS * 1000),
    });
    lastDeleted = id;
  }

  function undoDelete(id) {
    const chapter = chapterById(id);
    if (!chapter || !state.deletions.has(id)) return false;
    const { timer, note } = state.deletions.get(id);
    clearTimeout(timer);
    note.close();
    state.deletions.delete(id);
    if (lastDeleted === id) lastDeleted = null;
    chapter.pendingDelete = false;
    render.renumber();
    render.focusText(id, { atEnd: false });
    return true;
  }

  function undoLastDeletion() {
    return lastDeleted !== null && undoDelete(lastDeleted);
  }

  // Typing, adding or moving makes Ctrl+Z undo that instead.
  function forgetDeletion() {
    lastDeleted = null;
  }

  // The deletion becomes final: the image is given up (unless another chapter
  // shows the same one) and the document without the chapter is saved.
  function commitDelete(id) {
    clearTimeout(state.deletions.get(id)?.timer);
    state.deletions.delete(id);
    if (lastDeleted === id) lastDeleted = null;
    const chapter = chapterById(id);
    if (!chapter) return;
    state.chapters.splice(state.chapters.indexOf(chapter), 1);
    render.removeElement(id);
    for (const image of [chapter.image, chapter.edit?.original]) {
      if (typeof image === "string" && !list.imageInUse(state.chapters, image)) {
        bridge.call("image:delete", image).catch(() => {});
      }
    }
    saver.now();
  }

  // Makes every pending deletion final and drops their undo messages.
  function commitAllDeletions() {
    for (const id of Array.from(state.deletions.keys())) commitDelete(id);
    $$(".toast").forEach((t) => t.querySelector("button:not(.dismiss)") && t.remove());
  }

  // Links in the text open with Ctrl+click (a plain click places the caret);
  // the source line opens with any click. Both go to the system browser.
  render.chaptersEl.addEventListener("click", (event) => {
    const link = event.target.closest("a");
    if (link && render.chaptersEl.contains(link)) {
      event.preventDefault();
      const inText = Boolean(PL.editor.editorOf(link));
      const href = link.getAttribute("href");
      if (href && (!inText || event.ctrlKey || event.metaKey)) bridge.call("url:open", href).catch(showError);
      return;
    }
    const tool = event.target.closest("[data-tool]");
    if (tool) {
      const id = render.chapterOf(tool);
      if (tool.dataset.tool === "up" && moveChapter(id, -1)) tool.focus();
      else if (tool.dataset.tool === "down" && moveChapter(id, 1)) tool.focus();
      else if (tool.dataset.tool === "delete") {
        if (event.detail > 1 || (event.detail > 0 && performance.now() < deleteBlockedUntil)) return;
        deleteBlockedUntil = performance.now() + DOUBLE_CLICK_MS;
        deleteChapter(id);
      }
      return;
    }
    const shot = event.target.closest(".shot");
    if (shot) {
      const chapter = chapterById(render.chapterOf(shot));
      if (chapter?.image) PL.viewer.open(chapter, shot);
    }
  });
  render.chaptersEl.addEventListener("input", forgetDeletion);
  render.chaptersEl.addEventListener("auxclick", (event) => {
    const link = event.target.closest("a");
    if (link) event.preventDefault();
  });

  render.chaptersEl.addEventListener("change", (event) => {
    if (!event.target.classList.contains("select")) return;
    const id = render.chapterOf(event.target);
    if (event.target.checked) state.selected.add(id);
    else state.selected.delete(id);
    PL.exporter?.updateScope();
  });

  PL.chapters = {
    loadDocument, addChapter, addShot, addTextChapter, moveChapter, moveChapterTo, deleteChapter, undoLastDeletion,
    commitAllDeletions,
  };
})();
