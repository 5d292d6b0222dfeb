// Starts the page: asks the native side for the document and the settings,
// shows them, then lets the native side's events in. Events that arrive
// before the document is shown, or while another document is being loaded,
// wait for it (Pagelark.startup).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { toast } = PL.dom;
  const { state } = PL;
  const bridge = window.pagelark;

  const waiting = [];
  function whenReady(handler) {
    return (payload) => (state.ready && !state.switching ? handler(payload) : waiting.push(() => handler(payload)));
  }

  // Runs the events that waited for the document.
  function resumeEvents() {
    if (!state.ready || state.switching) return;
    for (const run of waiting.splice(0)) run();
  }

  // A screenshot never takes the keyboard from the user and never moves the
  // view away from where they are: while they work in the window
  // (Pagelark.activity) the new chapter only joins the list. Otherwise it is
  // shown and its text gets the caret, also while the window is not in
  // front: the user's next words are the note to this screenshot, and a
  // click when they come back lands where it is made, as nothing moves then.
  function onShot(payload) {
    const fields = PL.chapterList.shotFields(payload);
    // The native side announces a screenshot again until a saved document
    // holds it; one chapter per image.
    if (!fields || state.chapters.some((c) => c.image === fields.image)) return;
    const idle = !PL.activity.working();
    const chapter = PL.chapters.addShot(fields, { focus: idle });
    // An engine may not move the focus while the window is in the
    // background; the first key typed when the user comes back then goes to
    // this chapter (Pagelark.editor resumeWriting).
    if (idle) PL.editor.writeNextIn(chapter.id);
  }

  // The app is about to end: everything not yet saved goes now.
  async function onFlush() {
    PL.chapters.commitAllDeletions();
    await PL.model.saver.flush();
    bridge.call("doc:flushed").catch(() => {});
  }

  // Another computer changed this document (through a synced data folder)
  // and nothing here was unsaved: its version is shown now.
  function onReplaced(payload) {
    if (!payload || typeof payload.doc !== "object") return;
    PL.title.adopt(payload.doc.created, typeof payload.title === "string" ? payload.title : "");
    PL.chapters.loadDocument(payload.doc);
  }

  function onNotice(payload) {
    if (typeof payload?.message === "string") toast(payload.message, { seconds: 9 });
  }

  function onImportError(payload) {
    toast(PL.messages.importFailed(payload), { kind: "error", seconds: 7 });
  }

  // The features the first screen does not show (index.html names them
  // data-later). The app's page joins them into one script that it only
  // fetches ahead (web/join-page.cmake): it runs once the document is shown,
  // so that the window opens without waiting for it.
  function loadLater() {
    const ahead = document.querySelector("link[data-later]");
    if (!ahead) return Promise.resolve();
    return new Promise((resolve) => {
      const script = document.createElement("script");
      script.src = ahead.getAttribute("href");
      script.addEventListener("load", resolve, { once: true });
      script.addEventListener("error", () => {
        toast("Een deel van het venster kon niet laden: bekijken, bewerken, exporteren en het archief werken niet. "
          + "Start Pagelark opnieuw.", { kind: "error", seconds: 3600 });
        resolve();
      }, { once: true });
      document.head.append(script);
    });
  }

  async function start() {
    if (!bridge) {
      document.body.classList.add("broken");
      toast("Deze pagina werkt alleen in het venster van Pagelark. Start Pagelark opnieuw.", { kind: "error", seconds: 3600 });
      return;
    }
    bridge.on("shot:new", whenReady(onShot));
    bridge.on("import:error", whenReady(onImportError));
    bridge.on("speech:progress", PL.speech.onProgress);
    bridge.on("doc:flush", onFlush);
    bridge.on("doc:replaced", whenReady(onReplaced));
    bridge.on("doc:notice", whenReady(onNotice));
    let info;
    try {
      info = await bridge.call("init");
    } catch (error) {
      toast(PL.messages.loadFailed(error), { kind: "error", seconds: 3600 });
      return;
    }
    if (typeof info?.imageBase === "string" && info.imageBase) state.imageBase = info.imageBase;
    state.screenshotDir = typeof info?.screenshotDir === "string" ? info.screenshotDir : "";
    state.screenshotDirRefusal = typeof info?.screenshotDirRefusal === "string" ? info.screenshotDirRefusal : "";
    state.version = typeof info?.version === "string" ? info.version : "";
    if (info?.settings && typeof info.settings === "object") state.settings = info.settings;
    state.ready = true;
    PL.chapters.loadDocument(info?.doc);
    await PL.title.load();
    await loadLater();
    document.body.classList.add("ready");
    resumeEvents();
    bridge.call("speech:status").then(PL.speech.applyStatus, () => {});
    PL.emptyHints.refresh();
    // The window opens at the end of the document, also once its images
    // have loaded and pushed the end further down, unless the user has
    // meanwhile scrolled or clicked somewhere.
    const scroller = document.getElementById("scroller");
    const shown = performance.now();
    const toEnd = () => {
      if (!scroller.contains(document.activeElement) && !PL.activity.usedSince(shown)) {
        scroller.scrollTop = scroller.scrollHeight;
      }
    };
    toEnd();
    PL.render.afterImages(scroller, toEnd);
  }

  PL.startup = { resumeEvents };
  start();
})();
