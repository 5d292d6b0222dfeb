// Voice notes: the voice panel, the one-time model download, recording from
// the microphone and transcription on this computer. Spoken text goes where
// the caret last was in a chapter (Pagelark.speech).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$, toast, showError } = PL.dom;
  const { elements, chapterById } = PL.model;
  const { messageOf, microphoneFailed, recordingClock } = PL.messages;
  const rules = PL.voiceRules;
  const bridge = window.pagelark;

  const MAX_RECORDING_MS = 15 * 60 * 1000;

  const voice = {
    mode: null, // null, "missing", "model", "recording", "busy"
    recorder: null,
    downloading: false,
  };
  const voiceButton = $("#voice");

  function showVoice(mode) {
    voice.mode = mode;
    const panel = $("#voice-panel");
    panel.hidden = mode === null;
    for (const body of $$(".panel-body", panel)) body.hidden = body.dataset.voice !== mode;
    voiceButton.classList.toggle("recording", mode === "recording");
    voiceButton.setAttribute("aria-pressed", mode === "recording" ? "true" : "false");
    voiceButton.setAttribute("aria-label", mode === "recording" ? "Opname stoppen en omzetten" : "Spraaknotitie opnemen");
  }

  function applyStatus(status) {
    voiceButton.dataset.state = rules.voiceState(status);
    voice.tool = status?.tool ?? null;
    showTool();
  }

  // The program dictation runs: the one chosen, else the one found, else
  // the plain fact that none was found.
  function showTool() {
    const chosen = PL.state.settings?.speechTool;
    $("#speech-tool").textContent = chosen || (voice.tool ? `${voice.tool} (automatisch gevonden)` : "niet gevonden");
  }

  async function speechStatus() {
    try {
      const status = await bridge.call("speech:status");
      applyStatus(status);
      return status ?? {};
    } catch (error) {
      showError(error);
      return null;
    }
  }

  voiceButton.addEventListener("click", async () => {
    const action = rules.voiceClick(voice.mode);
    if (action === "stop") return stopRecording();
    if (action === "ignore") return;
    if (action === "close") return showVoice(null);
    const status = await speechStatus();
    if (!status) return;
    const next = rules.voiceNext(status);
    if (next === "missing") {
      const chosen = PL.state.settings?.speechTool;
      $("#voice-tool-missing").hidden = !chosen;
      $("#voice-tool-path").textContent = chosen || "";
      $("#voice-tool-help").hidden = Boolean(chosen);
      $("#voice-tool-help").textContent = status.toolHelp ?? "";
      showVoice("missing");
      $("#voice-panel [data-voice='missing'] button").focus();
    } else if (next === "model") {
      showVoice("model");
      showDownload(status.downloading || voice.downloading);
      $("#model-download").focus();
    } else {
      startRecording();
    }
  });

  // ---- model download ----

  function showDownload(running) {
    voice.downloading = running;
    const button = $("#model-download");
    button.disabled = running;
    button.textContent = running ? "Bezig met downloaden…" : "Model downloaden";
    $("#model-progress").hidden = !running;
    if (running) $("#model-message").textContent = "";
  }

  $("#model-download").addEventListener("click", async () => {
    showDownload(true);
    $("#model-progress").value = 0;
    try {
      const done = await bridge.call("speech:download");
      showDownload(false);
      if (done) {
        applyStatus({ binary: true, model: true });
        showVoice(null);
        toast("Het spraakmodel is klaar. Klik op de microfoon om op te nemen.");
        voiceButton.focus();
      } else {
        $("#model-message").textContent = "Het spraakmodel kon niet worden gedownload. Probeer het opnieuw.";
      }
    } catch (error) {
      showDownload(false);
      $("#model-message").textContent = messageOf(error);
    }
  });

  // The native side reports the download as a fraction between 0 and 1.
  function onProgress(fraction) {
    const value = Number(fraction);
    if (!Number.isFinite(value)) return;
    const bar = $("#model-progress");
    bar.hidden = false;
    bar.value = Math.max(0, Math.min(1, value));
    bar.setAttribute("aria-valuetext", `${Math.round(bar.value * 100)} procent`);
  }

  function closePanel() {
    showVoice(null);
    voiceButton.focus();
  }

  for (const button of $$("[data-voice-close]")) button.addEventListener("click", closePanel);

  // ---- recording ----

  async function startRecording() {
    const caret = PL.editor.lastCaret();
    let stream;
    try {
      await bridge.call("speech:mic");
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      });
    } catch (error) {
      toast(microphoneFailed(error), { kind: "error", seconds: 7 });
      return;
    }
    const context = new AudioContext();
    const source = context.createMediaStreamSource(stream);
    const processor = context.createScriptProcessor(4096, 1, 1);
    const chunks = [];
    processor.onaudioprocess = (event) => {
      chunks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
    };
    source.connect(processor);
    processor.connect(context.destination);
    const started = Date.now();
    const tick = () => {
      $("#rec-time").textContent = recordingClock(Date.now() - started);
      if (Date.now() - started > MAX_RECORDING_MS) stopRecording();
    };
    voice.recorder = {
      caret,
      chunks,
      rate: context.sampleRate,
      timer: setInterval(tick, 250),
      finish() {
        clearInterval(this.timer);
        processor.onaudioprocess = null;
        source.disconnect();
        processor.disconnect();
        for (const track of stream.getTracks()) track.stop();
        context.close().catch(() => {});
      },
    };
    tick();
    showVoice("recording");
    $("#rec-stop").focus();
  }

  function cancelRecording() {
    if (!voice.recorder) return;
    voice.recorder.finish();
    voice.recorder = null;
    showVoice(null);
    voiceButton.focus();
  }

  async function stopRecording() {
    const recorder = voice.recorder;
    if (!recorder) return;
    recorder.finish();
    voice.recorder = null;
    showVoice("busy");
    try {
      const wav = PL.wav.wavFromChunks(recorder.chunks, recorder.rate);
      if (rules.isEmptyRecording(wav)) {
        showVoice(null);
        toast("Er is niets opgenomen. Controleer de microfoon en probeer het opnieuw.", { kind: "error", seconds: 7 });
        return;
      }
      const text = await bridge.call("speech:transcribe", Array.from(wav));
      showVoice(null);
      const spoken = typeof text === "string" ? text.trim() : "";
      if (spoken) insertSpoken(spoken, recorder.caret);
      else toast("Er is geen spraak herkend.");
    } catch (error) {
      showVoice(null);
      showError(error);
    }
  }

  $("#rec-stop").addEventListener("click", stopRecording);
  $("#rec-cancel").addEventListener("click", cancelRecording);

  // Spoken text goes where the caret last was; without one it starts a new chapter.
  function insertSpoken(text, caret) {
    const el = caret && elements.get(caret.id);
    const chapter = caret && chapterById(caret.id);
    if (el && chapter && !chapter.pendingDelete) {
      const editor = $(".text", el);
      editor.focus({ preventScroll: true });
      const selection = getSelection();
      selection.removeAllRanges();
      if (editor.contains(caret.range.startContainer)) selection.addRange(caret.range);
      else {
        const range = document.createRange();
        range.selectNodeContents(editor);
        range.collapse(false);
        selection.addRange(range);
      }
      const before = selection.getRangeAt(0).startContainer.textContent ?? "";
      const offset = selection.getRangeAt(0).startOffset;
      document.execCommand("insertText", false, (rules.needsSpace(before, offset) ? " " : "") + text);
      PL.editor.markChanged(editor);
      el.scrollIntoView({ block: "nearest" });
    } else {
      PL.chapters.addChapter(PL.convert.textFields(text));
    }
  }

  // Escape first cancels a recording or closes the panel; returns whether it did.
  function onEscape() {
    const action = rules.voiceEscape(voice.mode);
    if (action === "cancel") cancelRecording();
    else if (action === "close") closePanel();
    return action !== null;
  }

  // ---- settings: the language and the tool ----

  function showSettings() {
    const settings = PL.state.settings ?? {};
    $("#speech-language").value = settings.speechLanguage || "auto";
    showTool();
    $("#speech-tool-search").hidden = !settings.speechTool;
  }

  // Every change shows the settings the native side answered.
  async function changeSettings(call) {
    try {
      const settings = await call();
      if (settings && typeof settings === "object") PL.state.settings = settings;
    } catch (error) {
      showError(error);
    }
    showSettings();
    speechStatus();
  }

  $("#speech-language").addEventListener("change", (event) =>
    changeSettings(() => bridge.call("settings:set", { speechLanguage: event.target.value })));
  // The native side opens the file dialog and stores what the user picks;
  // null means the dialog was cancelled.
  $("#speech-tool-choose").addEventListener("click", () => changeSettings(() => bridge.call("speech:chooseTool")));
  // The native side opens the file dialog, checks the file and puts a copy
  // in place; null means the dialog was cancelled.
  $("#speech-model-choose").addEventListener("click", async (event) => {
    const button = event.currentTarget;
    button.disabled = true;
    try {
      if (await bridge.call("speech:chooseModel")) toast("Het spraakmodel is klaar. Klik op de microfoon om op te nemen.");
    } catch (error) {
      showError(error);
    }
    button.disabled = false;
    speechStatus();
  });
  $("#speech-tool-search").addEventListener("click", () =>
    changeSettings(() => bridge.call("settings:set", { speechTool: null })));

  PL.speech = { applyStatus, onProgress, onEscape, showSettings };
})();
