// The voice panel's decisions, apart from the DOM: the button's state, what
// a click or Escape does in each mode, and how spoken text joins the text.
// Modes: null (closed), "missing", "model", "recording", "busy". Loaded as a
// classic script (Pagelark.voiceRules) and as a CommonJS module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).voiceRules = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The voice button's state from the speech status: "missing" without the
  // transcription tool, "model" without the model, else "ready".
  function voiceState(status) {
    if (!status?.binary) return "missing";
    return status?.model ? "ready" : "model";
  }

  // What a click on the voice button does while the panel is in `mode`
  // (null when closed): "stop" the recording, "ignore" it while transcribing,
  // "close" the panel, or "check" the speech status and go on from there.
  function voiceClick(mode) {
    if (mode === "recording") return "stop";
    if (mode === "busy") return "ignore";
    if (mode !== null && mode !== "model") return "close";
    return "check";
  }

  // The panel to show after a status check: "missing", "model" (also while
  // the model downloads) or "record" to start recording at once.
  function voiceNext(status) {
    if (!status.binary) return "missing";
    if (!status.model || status.downloading) return "model";
    return "record";
  }

  // What Escape does to the voice panel in `mode`: "cancel" a recording,
  // "close" the panel, or null when the panel leaves the key to the window.
  function voiceEscape(mode) {
    if (mode === "recording") return "cancel";
    if (mode !== null && mode !== "busy") return "close";
    return null;
  }

  // Spoken text is joined to the text before the caret with a space unless
  // that text ends in white space or the caret is at its start.
  function needsSpace(textBefore, offset) {
    return offset > 0 && !/\s$/.test(String(textBefore ?? "").slice(0, offset));
  }

  // Whether an encoded recording (WAV bytes) holds no samples at all: the
  // header alone. Such a recording is never sent; the page says nothing was
  // recorded instead of that no speech was recognised.
  function isEmptyRecording(wav) {
    return !(wav?.length > 44);
  }

  return { voiceState, voiceClick, voiceNext, voiceEscape, needsSpace, isEmptyRecording };
});
