// The page's DOM-free logic: titles, export names, the save queue and WAV encoding.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { sourceDir } from "./harness.mjs";

const require = createRequire(import.meta.url);
const notes = require(path.join(sourceDir, "web", "notes.js"));
const wav = require(path.join(sourceDir, "web", "wav.js"));

const local = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime();

test("the derived title names the local creation day and time in Dutch; two documents of one day differ", () => {
  const cases = [
    [local(2026, 12, 16, 0), "Notities 16 december 2026 om 00:00"],
    [local(2027, 1, 1, 23), "Notities 1 januari 2027 om 23:00"],
    [local(2026, 3, 9), "Notities 9 maart 2026 om 12:00"],
    [local(2026, 8, 31) + 0.75, "Notities 31 augustus 2026 om 12:00"],
    [new Date(2026, 11, 16, 9, 5).getTime(), "Notities 16 december 2026 om 09:05"],
  ];
  for (const [created, title] of cases) assert.equal(notes.defaultTitle(created), title);
  assert.notEqual(notes.defaultTitle(local(2026, 12, 16, 9)), notes.defaultTitle(local(2026, 12, 16, 14)));
  // A title kept in the earlier form, without the time, is still the derived one.
  assert.equal(notes.titleToKeep("Notities 16 december 2026", local(2026, 12, 16, 9)), null);
});

test("export names are safe for the native side and carry the date", () => {
  const created = local(2026, 12, 16);
  const cases = [
    ["Notities 16 december 2026 om 12:00", "notities-2026-12-16"],
    ["Notities 16 december 2026", "notities-2026-12-16"],
    ["Onderzoek café & crème", "onderzoek-cafe-creme-2026-12-16"],
    ["   ", "notities-2026-12-16"],
    ["../../etc/passwd", "etc-passwd-2026-12-16"],
    ["日本語", "notities-2026-12-16"],
    ["plan 2026-12-16", "plan-2026-12-16"],
    ["x".repeat(300), `${"x".repeat(80)}-2026-12-16`],
  ];
  for (const [title, expected] of cases) {
    const base = notes.fileBase(title, created);
    assert.equal(base, expected, title);
    assert.match(base, /^[a-zA-Z0-9_-]{1,100}$/);
  }
});

test("a chapter record keeps the texts and only optional fields that are texts", () => {
  assert.deepEqual(
    notes.chapterRecord({ id: "a", html: "<p>x</p>", md: "x", image: "shot-1.png", url: null, pageTitle: 3, extra: 1 }),
    { id: "a", html: "<p>x</p>", md: "x", image: "shot-1.png" });
  assert.deepEqual(notes.chapterRecord({ id: "b" }), { id: "b", html: "", md: "" });
});

test("content means an image or some Markdown text", () => {
  const cases = [
    [[], false],
    [[{ md: " \n " }], false],
    [[{ md: "", image: "shot-1.png" }], true],
    [[{ md: "hallo" }], true],
  ];
  for (const [chapters, expected] of cases) assert.equal(notes.hasContent(chapters), expected);
});

test("new ids are distinct upper-case UUIDs", () => {
  const ids = new Set(Array.from({ length: 50 }, () => notes.newId()));
  assert.equal(ids.size, 50);
  for (const id of ids) assert.match(id, /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
});

test("a save while typing in a long document sends only the changed chapters, else the whole document", () => {
  const doc = (edit = (c) => c, count = 40, created = 7) => ({
    created,
    chapters: Array.from({ length: count }, (_, i) =>
      edit(notes.chapterRecord({ id: "c" + i, html: "<p>" + i + "</p>", md: String(i), image: "shot-" + i + ".png" }), i)),
  });
  const base = notes.savedBase(doc());
  const typed = (c, i) => (i === 3 ? { ...c, html: "<p>3 meer</p>", md: "3 meer" } : c);
  const cases = [
    ["one chapter typed in", base, doc(typed), ["c3"]],
    ["an image dropped", base, doc((c, i) => (i === 5 ? notes.chapterRecord({ id: c.id, html: c.html, md: c.md }) : c)),
      ["c5"]],
    ["a source added", base, doc((c, i) => (i === 6 ? { ...c, url: "https://a.test/" } : c)), ["c6"]],
    ["a new chapter at the end", base, { created: 7, chapters: [...doc().chapters, notes.chapterRecord({ id: "n", html: "", md: "" })] },
      ["n"]],
    ["chapters moved or deleted: only the order", base, { created: 7, chapters: doc().chapters.slice(1).reverse() }, []],
    ["nothing saved yet", null, doc(typed), null],
    ["another document", base, doc(typed, 40, 8), null],
    ["a short document", notes.savedBase(doc(undefined, 5)), doc(typed, 5), null],
    ["most chapters changed", base, doc((c) => ({ ...c, md: c.md + "!" })), null],
  ];
  for (const [what, from, next, changed] of cases) {
    const change = notes.chapterChanges(from, next);
    if (changed === null) {
      assert.equal(change, null, what);
      continue;
    }
    assert.deepEqual(change.chapters.map((c) => c.id), changed, what);
    assert.deepEqual(change.order, next.chapters.map((c) => c.id), what);
    assert.equal(change.created, next.created, what);
    // What the native side rebuilds from the base and the change is the document.
    const byId = new Map([...from.byId, ...change.chapters.map((c) => [c.id, c])]);
    assert.deepEqual(change.order.map((id) => byId.get(id)), next.chapters, what);
  }
});

// A save queue with hand-driven timers and a native side whose answers the
// test releases one by one.
function queueFixture() {
  const timers = new Map();
  let nextTimer = 1;
  const sent = [];
  const answers = [];
  const states = [];
  let text = "";
  const queue = new notes.SaveQueue({
    snapshot: () => ({ text }),
    send: (doc) => {
      sent.push(doc);
      return new Promise((resolve, reject) => answers.push({ resolve, reject }));
    },
    onState: (s) => states.push(s),
    timers: {
      setTimeout: (fn) => {
        const id = nextTimer++;
        timers.set(id, fn);
        return id;
      },
      clearTimeout: (id) => timers.delete(id),
    },
  });
  const fireTimers = () => {
    const pending = Array.from(timers.values());
    timers.clear();
    for (const fn of pending) fn();
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    queue, sent, answers, states, fireTimers, settle,
    type: (t) => {
      text = t;
      queue.schedule();
    },
    get inFlight() {
      return answers.length - answers.filter((a) => a.done).length;
    },
  };
}

test("saves wait for a quiet moment, never overlap, and end with the last state", async () => {
  const f = queueFixture();
  f.type("a");
  f.type("ab");
  await f.settle();
  assert.equal(f.sent.length, 0, "nothing is sent before the quiet moment");
  f.fireTimers();
  await f.settle();
  assert.deepEqual(f.sent, [{ text: "ab" }]);

  f.type("abc");
  f.fireTimers();
  f.type("abcd");
  f.queue.now();
  f.fireTimers();
  await f.settle();
  assert.equal(f.sent.length, 1, "no second save while the first is in flight");

  f.answers[0].resolve(true);
  await f.settle();
  assert.deepEqual(f.sent.at(-1), { text: "abcd" });
  assert.equal(f.sent.length, 2);
  const flushed = f.queue.flush();
  f.answers[1].resolve(true);
  assert.equal(await flushed, true);
  assert.equal(f.states.at(-1), "saved");
  assert.ok(f.queue.idle);
});

test("a failed save is reported and retried with the next change", async () => {
  const f = queueFixture();
  f.type("eerste");
  f.fireTimers();
  await f.settle();
  f.answers[0].reject(new Error("Schijf vol"));
  await f.settle();
  assert.equal(f.states.at(-1), "error");
  assert.equal(f.sent.length, 1, "a failure alone does not loop");

  f.type("eerste tweede");
  f.fireTimers();
  await f.settle();
  assert.deepEqual(f.sent.at(-1), { text: "eerste tweede" });
  f.answers[1].resolve(true);
  await f.settle();
  assert.equal(f.states.at(-1), "saved");
});

test("a change made while a failing save is in flight is saved afterwards", async () => {
  const f = queueFixture();
  f.type("a");
  f.fireTimers();
  await f.settle();
  f.type("ab");
  f.fireTimers();
  f.answers[0].reject(new Error("kapot"));
  await f.settle();
  assert.deepEqual(f.sent.at(-1), { text: "ab" });
  const flushed = f.queue.flush();
  f.answers[1].resolve(true);
  assert.equal(await flushed, true);
});

test("flush reports whether the document reached the native side", async () => {
  const f = queueFixture();
  f.type("x");
  const flushed = f.queue.flush();
  await f.settle();
  assert.equal(f.sent.length, 1, "flush does not wait for the quiet moment");
  f.answers[0].reject(new Error("nee"));
  assert.equal(await flushed, false);
});

test("a held queue sends nothing, not even on now() or flush, and saves the newest state on resume", async () => {
  const f = queueFixture();
  f.queue.hold();
  f.type("oud");
  f.queue.now();
  f.fireTimers();
  const flushed = f.queue.flush();
  await f.settle();
  assert.equal(f.sent.length, 0);
  assert.equal(await flushed, false, "what is held has not reached the native side");
  f.type("nieuw");
  f.queue.resume();
  await f.settle();
  assert.deepEqual(f.sent, [{ text: "nieuw" }]);
});

function readWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (o, n) => String.fromCharCode(...bytes.slice(o, o + n));
  return {
    riff: text(0, 4), riffSize: view.getUint32(4, true), wave: text(8, 4), fmt: text(12, 4),
    format: view.getUint16(20, true), channels: view.getUint16(22, true), rate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true), align: view.getUint16(32, true), bits: view.getUint16(34, true),
    data: text(36, 4), dataSize: view.getUint32(40, true),
    samples: Array.from({ length: (bytes.length - 44) / 2 }, (_, i) => view.getInt16(44 + i * 2, true)),
  };
}

test("recordings become 16 kHz mono 16-bit PCM WAV at any input rate", () => {
  for (const rate of [48000, 44100, 16000, 8000]) {
    const second = new Float32Array(rate).map((_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate));
    const half = Math.floor(rate / 2);
    const bytes = wav.wavFromChunks([second.subarray(0, half), second.subarray(half)], rate);
    const w = readWav(bytes);
    assert.deepEqual(
      [w.riff, w.wave, w.fmt, w.data, w.format, w.channels, w.rate, w.byteRate, w.align, w.bits],
      ["RIFF", "WAVE", "fmt ", "data", 1, 1, 16000, 32000, 2, 16], `rate ${rate}`);
    assert.equal(w.samples.length, 16000, `one second at ${rate}`);
    assert.equal(w.dataSize, bytes.length - 44);
    assert.equal(w.riffSize, bytes.length - 8);
    const peak = Math.max(...w.samples.map(Math.abs));
    assert.ok(peak > 0.4 * 32767 && peak <= 0.5 * 32767 + 1, `amplitude kept at ${rate}: ${peak}`);
  }
});

test("samples are clipped to the 16-bit range and non-numbers become silence", () => {
  const w = readWav(wav.encode(Float32Array.from([2, -2, 1, -1, 0, NaN])));
  assert.deepEqual(w.samples, [32767, -32768, 32767, -32768, 0, 0]);
  assert.equal(readWav(wav.encode(new Float32Array(0))).dataSize, 0);
});
