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

  // A screenshot never takes the keyboard: while the user types in the
  // window the caret stays where it is; otherwise the new chapter is shown,
  // and it gets the caret when the user comes to the window.
  let caretWaits = null;
  function onShot(payload) {
    const fields = PL.chapterList.shotFields(payload);
    // The native side announces a screenshot again until a saved document
    // holds it; one chapter per image.
    if (!fields || state.chapters.some((c) => c.image === fields.image)) return;
    const active = document.activeElement;
    const typing = document.hasFocus() && PL.editor.editorOf(active);
    // With the window in front and nothing holding the keyboard (no text,
    // field, menu or open panel; at most a button of the bar), what the
    // user types next is the note to this screenshot.
    const idle = document.hasFocus() && !typing &&
      (!active || active === document.body || active.matches("header.bar button:not([role=menuitem])"));
    const chapter = PL.chapters.addShot(fields, { focus: Boolean(idle) });
    if (!typing) PL.model.elements.get(chapter.id)?.scrollIntoView({ block: "nearest" });
    caretWaits = document.hasFocus() ? null : chapter.id;
  }
  window.addEventListener("focus", () => {
    const id = caretWaits;
    caretWaits = null;
    if (id) PL.render.focusText(id);
  });

  // The app is about to end: everything not yet saved goes now.
  async function onFlush() {
    PL.chapters.commitAllDeletions();
    await PL.model.saver.flush();
    bridge.call("doc:flushed").catch(() => {});
  }

  function onImportError(payload) {
    toast(PL.messages.importFailed(payload), { kind: "error", seconds: 7 });
  }

  async function start() {
    if (!bridge) {
      document.body.classList.add("broken");
      toast("De verbinding met Pagelark ontbreekt.", { kind: "error", seconds: 3600 });
      return;
    }
    bridge.on("shot:new", whenReady(onShot));
    bridge.on("import:error", whenReady(onImportError));
    bridge.on("speech:progress", PL.speech.onProgress);
    bridge.on("doc:flush", onFlush);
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
    document.body.classList.add("ready");
    resumeEvents();
    bridge.call("speech:status").then(PL.speech.applyStatus, () => {});
    // The window opens at the end of the document, also once its images
    // have loaded and pushed the end further down.
    const scroller = document.getElementById("scroller");
    const toEnd = () => {
      if (!scroller.contains(document.activeElement)) scroller.scrollTop = scroller.scrollHeight;
    };
    toEnd();
    PL.render.afterImages(scroller, toEnd);
  }

  PL.startup = { resumeEvents };
  start();
})();
