// The page's own messages that depend on data: error texts, the export
// scope, the recording clock. Loaded as a classic script (Pagelark.messages)
// and as a CommonJS module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).messages = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const GENERAL = "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw.";

  // The native side's answer to a request it could not read, which only a
  // fault of the page itself causes.
  const NATIVE_REFUSALS = new Set(["Invalid request"]);

  // The text of a failure from the native side (an Error with its Dutch
  // message, or a bare text), with a general one as last resort. What the
  // engine itself throws (a DOMException, a TypeError) is in English and
  // means nothing to the user, so it gets the general text too.
  function messageOf(error) {
    let text = "";
    if (typeof error === "string") text = error;
    else if (error && typeof error.message === "string" && (error.name === "Error" || error.name === undefined)) text = error.message;
    text = text.trim();
    if (!text || NATIVE_REFUSALS.has(text)) return GENERAL;
    return text;
  }

  // A failed save: the native side's reason when it gave one.
  function saveFailed(error) {
    const reason = messageOf(error);
    return reason === GENERAL || reason === SAVE_FAILED
      ? "Het document is niet bewaard. Pagelark probeert het opnieuw bij de volgende wijziging."
      : `Het document is niet bewaard. ${reason}`;
  }

  // The reason the save queue gives when the native side gave none.
  const SAVE_FAILED = "Bewaren mislukt.";

  function loadFailed(error) {
    return `Pagelark kan het document niet laden: ${messageOf(error)}`;
  }

  function exportScope(selectedCount) {
    if (selectedCount === 0) return "Alle hoofdstukken";
    return selectedCount === 1 ? "1 geselecteerd hoofdstuk" : `${selectedCount} geselecteerde hoofdstukken`;
  }

  // What a finished export says: a copy went to the clipboard, a file was stored.
  function exportDone(kind, answer) {
    if (kind === "copy") return "Gekopieerd naar het klembord.";
    const path = String(answer?.file ?? "");
    const parts = path.split("/").filter(Boolean);
    const name = parts.at(-1);
    if (!name) return "Bewaard.";
    return parts.length > 1 ? `Bewaard als “${name}” in de map ${parts.at(-2)}.` : `Bewaard als “${name}”.`;
  }

  function importFailed(payload) {
    return typeof payload?.message === "string" ? payload.message : "Een schermafbeelding kon niet worden toegevoegd.";
  }

  // Why the microphone did not start, from the error getUserMedia or the
  // native side gave.
  function microphoneFailed(error) {
    if (error?.name === "NotAllowedError") {
      return "Pagelark mag de microfoon niet gebruiken. Sta het toe in de privacyinstellingen van je bureaublad.";
    }
    if (error?.name === "NotFoundError") return "Er is geen microfoon gevonden. Sluit er een aan en probeer het opnieuw.";
    if (error?.name === "NotReadableError") {
      return "De microfoon wordt al door een ander programma gebruikt. Sluit dat programma en probeer het opnieuw.";
    }
    const reason = messageOf(error);
    return reason === GENERAL
      ? "De microfoon kan niet worden gestart. Controleer of hij is aangesloten en probeer het opnieuw."
      : `De microfoon kan niet worden gestart: ${reason}`;
  }

  // Elapsed recording time as minutes and seconds: "0:07", "12:30".
  function recordingClock(elapsedMs) {
    const seconds = Math.floor(elapsedMs / 1000);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
  }

  return { messageOf, saveFailed, loadFailed, exportScope, exportDone, importFailed, microphoneFailed, recordingClock };
});
