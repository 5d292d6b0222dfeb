// The page's own messages that depend on data: error texts, the export
// scope, the recording clock. Loaded as a classic script (Pagelark.messages)
// and as a CommonJS module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).messages = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The text of a failure from the native side (an Error with its Dutch
  // message, or a bare text), with a general one as last resort.
  function messageOf(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    if (typeof error === "string" && error) return error;
    return "Er ging iets mis.";
  }

  function saveFailed(error) {
    return `Niet bewaard: ${messageOf(error)}`;
  }

  function loadFailed(error) {
    return `Pagelark kan het document niet laden: ${messageOf(error)}`;
  }

  function exportScope(selectedCount) {
    if (selectedCount === 0) return "Alle hoofdstukken";
    return selectedCount === 1 ? "1 geselecteerd hoofdstuk" : `${selectedCount} geselecteerde hoofdstukken`;
  }

  // What a finished export says: a copy went to the clipboard, a file was stored.
  function exportDone(kind, answer) {
    return kind === "copy" ? "Gekopieerd naar het klembord." : `Bewaard: ${answer?.file ?? ""}`;
  }

  function importFailed(payload) {
    return typeof payload?.message === "string" ? payload.message : "Een schermafbeelding kon niet worden toegevoegd.";
  }

  // Why the microphone did not start, from the error getUserMedia or the
  // native side gave.
  function microphoneFailed(error) {
    if (error?.name === "NotAllowedError") return "Pagelark mag de microfoon niet gebruiken.";
    if (error?.name === "NotFoundError") return "Er is geen microfoon gevonden.";
    return `De microfoon kan niet worden gestart: ${messageOf(error)}`;
  }

  // Elapsed recording time as minutes and seconds: "0:07", "12:30".
  function recordingClock(elapsedMs) {
    const seconds = Math.floor(elapsedMs / 1000);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
  }

  return { messageOf, saveFailed, loadFailed, exportScope, exportDone, importFailed, microphoneFailed, recordingClock };
});
