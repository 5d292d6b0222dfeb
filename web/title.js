// The document's title field. Until the user names the document it shows
// the title derived from the creation date; an edited title is saved with
// the document ("doc:save"), and one that an older page kept in page
// storage is brought over once (Pagelark.title).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;
  const { state } = PL;
  const { defaultTitle, titleInForce, titleToKeep, windowTitle, titleKey } = PL.notes;

  const titleEl = $("#title");
  let saved = null; // {created, title}: the title kept with that document

  // What is saved as the title: "" while it is the derived one.
  function toKeep() {
    return PL.archiveLogic.titleForDisk(titleToKeep(titleEl.value, state.created) ?? "");
  }

  // The title the native side keeps for the document created at `created`.
  function adopt(created, title) {
    saved = { created, title };
  }

  // Asks for the current document's kept title. A document that has none
  // gets the one page storage held for it, saved with it from now on.
  async function load() {
    let title = null;
    try {
      title = await window.pagelark.call("doc:title");
    } catch {
      return;
    }
    const created = state.created;
    if (typeof title === "string") {
      adopt(created, title);
      show();
      try {
        localStorage.removeItem(titleKey(created));
      } catch {
        // Nothing to clean up without page storage.
      }
    } else if (storedTitle() !== null) {
      adopt(created, titleToKeep(storedTitle(), created) ?? "");
      PL.model.saver.schedule();
    }
  }

  // The title kept beside the document on disk, once known, is the one in
  // force; page storage is only read for a document that has none yet.
  function storedTitle() {
    if (saved && saved.created === state.created) return saved.title;
    try {
      return localStorage.getItem(titleKey(state.created));
    } catch {
      return null;
    }
  }

  // The title field always shows the title in force; page storage only
  // carries an edited one over to the next start.
  function current() {
    return titleInForce(titleEl.value, state.created);
  }

  function show() {
    titleEl.value = titleInForce(storedTitle(), state.created);
    document.title = windowTitle(titleEl.value);
  }

  titleEl.addEventListener("input", () => {
    const value = titleEl.value;
    const kept = titleToKeep(value, state.created);
    // Saved with the document, beside it on disk.
    adopt(state.created, kept ?? "");
    PL.model.saver.schedule();
    document.title = windowTitle(titleInForce(value, state.created));
  });
  titleEl.addEventListener("blur", () => {
    if (titleEl.value.trim() === "") titleEl.value = defaultTitle(state.created);
  });
  titleEl.addEventListener("keydown", (event) => {
    // Enter goes on to the writing: the start of the first chapter, or a
    // new one when there is none.
    if (event.key === "Enter" && !event.ctrlKey) {
      event.preventDefault();
      const first = PL.model.visibleChapters()[0];
      if (first) PL.render.focusText(first.id, { atEnd: false });
      else PL.chapters.addTextChapter();
    }
  });

  PL.title = { current, show, toKeep, adopt, load, focus: () => titleEl.focus() };
})();
