// The page's state: the document as shown, the chapters' elements, and the
// queue that saves the document through the bridge (Pagelark.state: the
// data; Pagelark.model: the elements, the save queue and lookups).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;

  const state = {
    ready: false,
    switching: false, // a new document is being started
    typingAhead: false, // keys typed now go to the new document that is being started
    created: Date.now(),
    chapters: [], // {id, html, md, image?, url?, pageTitle?, pendingDelete?, textChanged?}
    imageBase: "pagelark-image://local/",
    screenshotDir: "",
    screenshotDirRefusal: "", // why the folder is not watched; empty when it is
    version: "",
    settings: { trashOriginals: false },
    selected: new Set(),
    deletions: new Map(), // chapter id -> { timer, note } of a deletion that can still be undone
    exporting: false,
  };
  const elements = new Map(); // chapter id -> its element

  function chapterById(id) {
    return state.chapters.find((c) => c.id === id);
  }

  function visibleChapters() {
    return PL.chapterList.visible(state.chapters);
  }

  // Brings a chapter's html and md up to date with what its editor shows.
  function syncText(chapter) {
    if (!chapter.textChanged) return;
    const el = elements.get(chapter.id);
    chapter.textChanged = false;
    if (!el) return;
    const html = PL.convert.storedHtml($(".text", el));
    chapter.html = html;
    chapter.md = PL.convert.toMarkdown(html);
  }

  function records(chapters) {
    return chapters.map((c) => {
      syncText(c);
      return PL.notes.chapterRecord(c);
    });
  }

  // The stored document still holds chapters whose deletion can be undone:
  // a deletion reaches the store only when its undo time is over.
  function documentSnapshot() {
    return { created: state.created, chapters: records(state.chapters) };
  }

  function showSaveState(kind, error) {
    const box = $("#save-error");
    document.body.dataset.save = kind;
    if (kind === "error") {
      $("#save-error-text").textContent = PL.messages.saveFailed(error);
      box.hidden = false;
    } else if (kind === "saved") {
      box.hidden = true;
    }
  }

  // What the native side holds since the last save that succeeded; a save
  // while typing in a long document sends only the chapters changed since.
  // When the native side refuses such a change (its document is not that
  // base any more), or anything fails, the whole document goes at once.
  let savedBase = null;
  function sendDocument(doc) {
    // The title goes with the document, to be kept beside it.
    const title = PL.title.toKeep();
    const change = PL.notes.chapterChanges(savedBase, doc);
    savedBase = null;
    const kept = (result) => {
      savedBase = PL.notes.savedBase(doc);
      return result;
    };
    const whole = () => window.pagelark.call("doc:save", doc, title).then(kept);
    if (!change) return whole();
    return window.pagelark.call("doc:saveChapters", change, title).then(kept, whole);
  }

  const saver = new PL.notes.SaveQueue({
    snapshot: documentSnapshot,
    send: sendDocument,
    delay: 400,
    onState: showSaveState,
  });

  PL.state = state;
  PL.model = { elements, saver, chapterById, visibleChapters, records };
})();
