// The document and the window as a whole: a new document (the current one
// goes to the archive), the settings dialog, a screenshot from the desktop's
// own tool, hiding the window and quitting.
// Whatever the user leaves behind is saved first (Pagelark.commands).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, toast, showError } = PL.dom;
  const { state } = PL;
  const { saver, visibleChapters, records } = PL.model;
  const bridge = window.pagelark;

  // Shows a modal dialog; resolves with the data-close value of the button
  // that closed it, or "cancel" (Escape). The focus then goes back to where
  // it was, or to the chapter being written when that control has gone.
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
      PL.overlay.showModal(dialog, { fallback: writingPlace });
    });
  }

  // Where the keyboard focus goes when nothing else claims it: the last
  // chapter's text, or the start button of an empty window.
  function writingPlace() {
    const last = visibleChapters().at(-1);
    return last ? PL.model.elements.get(last.id)?.querySelector(".text") : $("#empty-start");
  }

  // Starts a new document once the current one is saved; asks first when the
  // current one has anything in it.
  async function askNewDocument() {
    const content = PL.notes.hasContent(records(visibleChapters()));
    if (content && (await dialogAnswer($("#confirm-new"))) !== "ok") return;
    // From here on, what the user types belongs to the new document.
    state.typingAhead = true;
    try {
      await startNewDocument();
    } finally {
      state.typingAhead = false;
      PL.keys.takeTypedAhead();
    }
  }

  async function startNewDocument() {
    PL.chapters.commitAllDeletions();
    const saved = await saver.flush();
    if (!saved) {
      toast("Het huidige document is nog niet bewaard, dus er is geen nieuw document begonnen. Probeer het zo opnieuw.", { kind: "error", seconds: 7 });
      return;
    }
    // Until the new document is shown, nothing is saved (a save now would
    // carry the old document) and screenshots wait to join the new one.
    state.switching = true;
    saver.hold();
    try {
      const doc = await bridge.call("doc:new");
      PL.chapters.loadDocument(doc);
      toast("Nieuw document begonnen. Het vorige staat in het archief.");
      // The caret goes where writing starts: a first, empty chapter, with
      // what was typed while the document was being started.
      PL.chapters.addTextChapter();
      const ahead = PL.keys.takeTypedAhead();
      if (ahead) document.execCommand("insertText", false, ahead);
    } catch (error) {
      showError(error);
    } finally {
      state.switching = false;
      saver.resume();
      PL.startup.resumeEvents();
    }
  }

  function openSettings() {
    $("#trash-originals").checked = Boolean(state.settings.trashOriginals);
    PL.ocr?.showSetting();
    $("#screenshot-dir").replaceChildren(state.screenshotDir ? PL.dom.pathText(state.screenshotDir) : "Geen map gevonden");
    const note = $("#screenshot-dir-note");
    note.textContent = state.screenshotDirRefusal;
    note.hidden = !state.screenshotDirRefusal;
    $("#version").textContent = state.version || "onbekend";
    PL.speech.showSettings();
    dialogAnswer($("#settings"));
  }

  // The box shows the setting the native side answered, whatever was clicked.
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
    PL.chapters.commitAllDeletions();
    await saver.flush();
    bridge.call("app:quit").catch(showError);
  });

  function hideWindow() {
    PL.menus.closeMenus();
    saver.flush();
    bridge.call("window:hide").catch(showError);
  }

  // "Schermafbeelding maken": the desktop's own tool takes it, with the
  // window out of the way; the picture comes back as a new chapter
  // ("shot:new"), a cancel as nothing at all.
  function takeScreenshot() {
    PL.menus.closeMenus();
    saver.flush();
    bridge.call("desktop:takeScreenshot").catch(showError);
  }

  $("#hide").addEventListener("click", hideWindow);
  $("#add").addEventListener("click", () => PL.chapters.addTextChapter());
  $("#empty-start").addEventListener("click", () => PL.chapters.addTextChapter());
  $("#save-retry").addEventListener("click", () => saver.now());

  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") saver.flush();
  });
  window.addEventListener("pagehide", () => saver.flush());

  PL.commands = { askNewDocument, openSettings, hideWindow, takeScreenshot, dialogAnswer, writingPlace };
})();
