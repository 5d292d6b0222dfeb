// The page's keyboard: Escape steps back (menu, link form, voice panel,
// then the window), Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) undo and redo,
// Ctrl+Enter adds a chapter, Ctrl+Shift+S takes a screenshot, Alt+arrows (or
// arrows on the grip) move one, Ctrl shortcuts format the text.
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $ } = PL.dom;
  const { elements } = PL.model;
  const { chapterOf } = PL.render;
  const { editorOf } = PL.editor;

  function isTextField(el) {
    return Boolean(el && (el.isContentEditable || el.tagName === "INPUT" || el.tagName === "TEXTAREA"));
  }

  // Characters typed while a new document is being started (state
  // typingAhead) belong to it: they wait here and go into its first chapter
  // (takeTypedAhead).
  let typedAhead = "";

  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented) return;
    // The search and the archive view have the first word (search.js); they
    // come after the first screen, and until then there is nothing to take.
    if (PL.search?.takeKey(event)) {
      event.preventDefault();
      return;
    }
    if (PL.state.typingAhead && !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing
        && event.key.length === 1 && document.activeElement?.id !== "title" && !document.querySelector("dialog[open]")) {
      event.preventDefault();
      typedAhead += event.key;
      return;
    }
    if (event.key === "Escape") {
      if (document.querySelector("dialog[open]")) return;
      event.preventDefault();
      if (PL.menus.anyOpen()) return PL.menus.closeMenus({ refocus: true });
      if (!$("#link-form").hidden) return PL.editor.closeLinkForm(true);
      if (PL.speech.onEscape()) return;
      return PL.commands.hideWindow();
    }
    const ctrl = event.ctrlKey || event.metaKey;
    const history = ctrl ? PL.keymap.historyShortcut(event) : null;
    if (history) {
      // Right after a chapter was deleted, Ctrl+Z brings it back.
      if (history === "undo" && PL.chapters.undoLastDeletion()) return event.preventDefault();
      const field = document.activeElement;
      if (editorOf(field) || field?.id === "title" || field?.id === "link-input") {
        event.preventDefault();
        PL.editor.history(history);
      }
      return;
    }
    // Ctrl+V outside any text field still pastes: an image from the system
    // clipboard becomes a new chapter at the end.
    if (ctrl && !event.shiftKey && !event.altKey && PL.keymap.letterOf(event) === "v"
        && !isTextField(document.activeElement) && !document.querySelector("dialog[open]")) {
      event.preventDefault();
      return PL.transfer.pasteFromSystem(null);
    }
    // Ctrl+Shift+S asks the desktop's own tool for a screenshot.
    if (ctrl && event.shiftKey && !event.altKey && PL.keymap.letterOf(event) === "s" && !document.querySelector("dialog[open]")) {
      event.preventDefault();
      return PL.commands.takeScreenshot();
    }
    if (ctrl && event.key === "Enter") {
      event.preventDefault();
      return PL.chapters.addTextChapter();
    }
    const id = chapterOf(document.activeElement);
    const onGrip = document.activeElement?.classList?.contains("grip");
    if ((event.altKey || onGrip) && !ctrl && (event.key === "ArrowUp" || event.key === "ArrowDown") && id) {
      event.preventDefault();
      const focused = document.activeElement;
      const selection = getSelection();
      // The caret's place by node and offset: a live range would collapse
      // to the list when its chapter's element moves.
      const at = selection.rangeCount ? selection.getRangeAt(0) : null;
      const place = at && [at.startContainer, at.startOffset, at.endContainer, at.endOffset];
      if (PL.chapters.moveChapter(id, event.key === "ArrowUp" ? -1 : 1)) {
        focused.focus({ preventScroll: true });
        if (place && editorOf(focused) && focused.contains(place[0]) && focused.contains(place[2])) {
          const range = document.createRange();
          range.setStart(place[0], place[1]);
          range.setEnd(place[2], place[3]);
          selection.removeAllRanges();
          selection.addRange(range);
        }
        // The moved chapter stays in view, its top (with the caret) first.
        const moved = elements.get(id);
        if (moved) PL.render.revealChapter(moved);
      }
      return;
    }
    // A character typed while no field holds the keyboard is not lost: in
    // the empty window ("begin gewoon te schrijven") it starts the first
    // chapter, else it goes back to the writing (Pagelark.editor
    // resumeWriting), and the key goes on into that text. Space and Enter
    // keep acting on a button.
    if (!ctrl && !event.altKey && !event.isComposing && event.key.length === 1 && event.key.trim()
        && !isTextField(document.activeElement) && !document.querySelector("dialog[open]") && !PL.menus.anyOpen()
        && !document.body.classList.contains("archive-open") && $("#voice-panel").hidden) {
      if (!$("#empty").hidden) PL.chapters.addTextChapter();
      else PL.editor.resumeWriting();
      return;
    }
    if (!editorOf(document.activeElement) || !ctrl) return;
    const command = PL.keymap.formatShortcut(event);
    if (command) {
      event.preventDefault();
      PL.editor.format(command);
    }
  });

  PL.keys = {
    takeTypedAhead() {
      const text = typedAhead;
      typedAhead = "";
      return text;
    },
  };
})();
