// Turns recorded audio into the form the transcription tool reads: a RIFF
// WAVE file with 16 kHz, one channel, 16-bit little-endian PCM. Loaded as a
// classic script (Pagelark.wav) and as a CommonJS module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).wav = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const TARGET_RATE = 16000;

  // Joins the recorded blocks into one array.
  function concat(chunks) {
    const length = chunks.reduce((n, c) => n + c.length, 0);
    const out = new Float32Array(length);
    let offset = 0;
    for (const chunk of chunks) {
      out.set(chunk, offset);
      offset += chunk.length;
    }
    return out;
  }

  // Converts samples at `rate` to TARGET_RATE. Going down, each output sample
  // is the mean of the input samples it covers, which keeps frequencies above
  // the new Nyquist limit from folding back as noise; going up, it
  // interpolates linearly.
  function resample(samples, rate) {
    if (!(rate > 0) || rate === TARGET_RATE) return Float32Array.from(samples);
    const outLength = Math.floor((samples.length * TARGET_RATE) / rate);
    const out = new Float32Array(outLength);
    const step = rate / TARGET_RATE;
    for (let i = 0; i < outLength; i++) {
      const start = i * step;
      if (step > 1) {
        const from = Math.floor(start);
        const to = Math.min(samples.length, Math.max(from + 1, Math.floor(start + step)));
        let sum = 0;
        for (let j = from; j < to; j++) sum += samples[j];
        out[i] = sum / (to - from);
      } else {
        const j = Math.floor(start);
        const frac = start - j;
        const a = samples[j] ?? 0;
        const b = samples[j + 1] ?? a;
        out[i] = a + (b - a) * frac;
      }
    }
    return out;
  }

  // Encodes samples already at TARGET_RATE (floats in -1..1, clipped) as WAV bytes.
  function encode(samples) {
    const dataBytes = samples.length * 2;
    const buffer = new ArrayBuffer(44 + dataBytes);
    const view = new DataView(buffer);
    const text = (offset, s) => {
      for (let i = 0; i < s.length; i++) view.setUint8(offset + i, s.charCodeAt(i));
    };
    text(0, "RIFF");
    view.setUint32(4, 36 + dataBytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true); // PCM
    view.setUint16(22, 1, true); // mono
    view.setUint32(24, TARGET_RATE, true);
    view.setUint32(28, TARGET_RATE * 2, true);
    view.setUint16(32, 2, true);
    view.setUint16(34, 16, true);
    text(36, "data");
    view.setUint32(40, dataBytes, true);
    for (let i = 0; i < samples.length; i++) {
      const s = Math.max(-1, Math.min(1, Number.isFinite(samples[i]) ? samples[i] : 0));
      view.setInt16(44 + i * 2, s < 0 ? Math.round(s * 0x8000) : Math.round(s * 0x7fff), true);
    }
    return new Uint8Array(buffer);
  }

  function wavFromChunks(chunks, rate) {
    return encode(resample(concat(chunks), rate));
  }

  return { TARGET_RATE, concat, resample, encode, wavFromChunks };
});
