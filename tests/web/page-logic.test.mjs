// The page's DOM-free rules: chapter order and selection, titles, addresses,
// messages, keys and the voice panel's decisions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { sourceDir, chapter as ch } from "./harness.mjs";

const require = createRequire(import.meta.url);
const load = (name) => require(path.join(sourceDir, "web", name));
const notes = load("notes.js");
const list = load("chapter-list.js");
const links = load("links.js");
const messages = load("messages.js");
const keymap = load("keymap.js");
const voice = load("voice-rules.js");
const wav = load("wav.js");

const ids = (chapters) => chapters.map((c) => c.id);

test("a stored document becomes the page's chapter list", () => {
  let n = 0;
  const makeId = () => `new-${++n}`;
  const doc = {
    created: 5,
    chapters: [ch("a", { image: "shot-1.png", url: 3 }), null, "x", { html: "<p>b</p>", md: "b" }, { id: "", md: "c" }],
  };
  assert.deepEqual(list.fromDocument(doc, makeId), [
    { id: "a", html: "", md: "", image: "shot-1.png" },
    { id: "new-1", html: "<p>b</p>", md: "b" },
    { id: "new-2", html: "", md: "c" },
  ]);
  const cases = [
    ["no document", undefined, 99],
    ["no chapters", { chapters: "nope", created: "1" }, 99],
    ["a date that is not finite", { created: Infinity }, 99],
    ["a creation time", { created: 1797379200000.25 }, 1797379200000.25],
  ];
  for (const [name, d, created] of cases) {
    assert.equal(list.createdOf(d, 99), created, name);
    if (name !== "a creation time") assert.deepEqual(list.fromDocument(d), [], name);
  }
});

test("chapters step among the visible ones and move next to another", () => {
  const cases = [
    // name, start, id, delta, order after (null: no move)
    ["down over a deleted one", ["a", "b-", "c"], "a", 1, ["b-", "c", "a"]],
    ["up over a deleted one", ["a", "b-", "c"], "c", -1, ["c", "a", "b-"]],
    ["down in the middle", ["a", "b", "c"], "b", 1, ["a", "c", "b"]],
    ["past the end", ["a", "b", "c-"], "b", 1, null],
    ["before the start", ["a", "b"], "a", -1, null],
    ["an unknown chapter", ["a", "b"], "x", 1, null],
  ];
  for (const [name, start, id, delta, after] of cases) {
    const chapters = start.map((s) => ch(s, s.endsWith("-") ? { pendingDelete: true } : {}));
    const step = list.stepTarget(chapters, id, delta);
    if (after === null) {
      assert.equal(step, null, name);
      continue;
    }
    assert.equal(list.moveTo(chapters, id, step.targetId, step.where), true, name);
    assert.deepEqual(ids(chapters), after, name);
  }
  const chapters = [ch("a"), ch("b")];
  assert.equal(list.moveTo(chapters, "a", "a", "after"), false, "onto itself");
  assert.equal(list.moveTo(chapters, "a", "gone", "after"), false, "next to a chapter that is gone");
  assert.equal(list.moveTo(chapters, "b", "a", "before"), true);
  assert.deepEqual(ids(chapters), ["b", "a"]);
});

test("new chapters go after the given one, else at the end", () => {
  const chapters = [ch("a"), ch("b"), ch("c")];
  const cases = [["a", 1], ["c", 3], [null, 3], ["gone", 3]];
  for (const [after, index] of cases) assert.equal(list.insertIndex(chapters, after), index, String(after));
});

test("a deleted chapter hands the focus to the next visible one, else the one before", () => {
  const chapters = [ch("a"), ch("b"), ch("c", { pendingDelete: true }), ch("d")];
  const cases = [["a", "b"], ["b", "d"], ["d", "b"], ["x", null]];
  for (const [id, next] of cases) assert.equal(list.neighbourOf(chapters, id)?.id ?? null, next, id);
  assert.equal(list.neighbourOf([ch("only")], "only"), null);
});

test("an export takes the selected visible chapters, or all visible ones", () => {
  const chapters = [ch("a"), ch("b", { pendingDelete: true }), ch("c")];
  const cases = [
    ["nothing selected", [], ["a", "c"], 0],
    ["one selected", ["c"], ["c"], 1],
    ["only a deleted one selected", ["b"], ["a", "c"], 0],
    ["both", ["a", "c", "b"], ["a", "c"], 2],
  ];
  for (const [name, selected, exported, count] of cases) {
    assert.deepEqual(ids(list.forExport(chapters, new Set(selected))), exported, name);
    assert.equal(list.selectedCount(chapters, new Set(selected)), count, name);
    assert.equal(messages.exportScope(count),
      ["Alle hoofdstukken", "1 geselecteerd hoofdstuk", "2 geselecteerde hoofdstukken"][count], name);
  }
  assert.equal(list.imageInUse([ch("a", { image: "x.png" })], "x.png"), true);
  assert.equal(list.imageInUse([ch("a")], "x.png"), false);
});

test("a screenshot event names an image, and optionally its page", () => {
  const cases = [
    [{ image: "shot-1.png", url: "https://a.nl/", pageTitle: "A" }, { image: "shot-1.png", url: "https://a.nl/", pageTitle: "A" }],
    [{ image: "shot-1.png", url: 5, pageTitle: null }, { image: "shot-1.png" }],
    [{ image: 7 }, null],
    [null, null],
  ];
  for (const [payload, fields] of cases) assert.deepEqual(list.shotFields(payload), fields, JSON.stringify(payload));
});

test("an edited title is kept only when it differs from the derived one", () => {
  const created = new Date(2026, 11, 16, 9).getTime();
  const derived = "Notities 16 december 2026 om 09:00";
  const cases = [
    ["", derived, null],
    ["   ", derived, null],
    [` ${derived} `, derived, null],
    [null, derived, null],
    ["  Boodschappen ", "Boodschappen", "Boodschappen"],
  ];
  for (const [value, inForce, kept] of cases) {
    assert.equal(notes.titleInForce(value, created), inForce, String(value));
    assert.equal(notes.titleToKeep(value, created), kept, String(value));
  }
  assert.equal(notes.windowTitle("Boodschappen"), "Boodschappen – Pagelark");
});

test("only web addresses are clickable, and a typed link becomes a web or mail address", () => {
  const web = [["https://a.nl/x", true], ["http://a.nl", true], ["javascript:alert(1)", false],
    ["file:///etc/passwd", false], ["geen adres", false], [undefined, false]];
  for (const [url, ok] of web) assert.equal(links.isWebAddress(url), ok, String(url));
  const typed = [
    ["example.nl/pagina", "https://example.nl/pagina"],
    ["  https://a.nl  ", "https://a.nl"],
    ["mailto:jan@example.nl", "mailto:jan@example.nl"],
    ["javascript:alert(1)", null],
    ["data:text/html,x", null],
    ["   ", null],
  ];
  for (const [input, address] of typed) assert.equal(links.linkAddress(input), address, input);
});

test("a chapter's source line names the page, else its host, else the address", () => {
  const cases = [
    [{ pageTitle: "  Erwtensoep ", url: "https://a.nl/x" }, "Erwtensoep"],
    [{ pageTitle: " ", url: "https://www.a.nl/x" }, "www.a.nl"],
    [{ url: "mailto:jan@a.nl" }, "mailto:jan@a.nl"],
    [{ url: "geen adres" }, "geen adres"],
    [{ pageTitle: "" }, ""],
  ];
  for (const [chapter, label] of cases) assert.equal(links.sourceLabel(chapter), label, JSON.stringify(chapter));
});

test("messages say what went wrong in Dutch", () => {
  const errors = [
    [new Error("Geen ruimte meer op de schijf."), "Geen ruimte meer op de schijf."],
    ["Het bestand ontbreekt.", "Het bestand ontbreekt."],
    [new Error(""), "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
    [null, "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
    [{ message: 3 }, "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
    // What the engine or the bridge says in English never reaches the user.
    ["Invalid request", "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
    [new DOMException("The operation failed.", "NotReadableError"), "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
    [new TypeError("undefined is not a function"), "Er ging iets mis. Probeer het opnieuw; blijft het misgaan, start Pagelark dan opnieuw."],
  ];
  for (const [error, text] of errors) assert.equal(messages.messageOf(error), text);
  assert.equal(messages.saveFailed("Vol."), "Het document is niet bewaard. Vol.");
  assert.equal(messages.saveFailed(new Error("Bewaren mislukt.")),
    "Het document is niet bewaard. Pagelark probeert het opnieuw bij de volgende wijziging.");
  const mic = [
    [{ name: "NotAllowedError" }, "Pagelark mag de microfoon niet gebruiken. Sta het toe in de privacyinstellingen van je bureaublad."],
    [{ name: "NotFoundError" }, "Er is geen microfoon gevonden. Sluit er een aan en probeer het opnieuw."],
    [new DOMException("Could not start audio source", "AbortError"),
      "De microfoon kan niet worden gestart. Controleer of hij is aangesloten en probeer het opnieuw."],
    [new Error("Bezet."), "De microfoon kan niet worden gestart: Bezet."],
  ];
  for (const [error, text] of mic) assert.equal(messages.microphoneFailed(error), text);
  assert.equal(messages.importFailed({ message: "Te groot." }), "Te groot.");
  assert.equal(messages.importFailed({}), "Een schermafbeelding kon niet worden toegevoegd.");
  assert.equal(messages.exportDone("copy", { ok: true }), "Gekopieerd naar het klembord.");
  assert.equal(messages.exportDone("pdf", { ok: true, file: "/home/a/n.pdf" }), "Bewaard als “n.pdf” in de map a.");
  const clock = [[0, "0:00"], [7999, "0:07"], [60000, "1:00"], [750000, "12:30"]];
  for (const [ms, text] of clock) assert.equal(messages.recordingClock(ms), text);
});

test("formatting shortcuts go by physical key for headings and lists", () => {
  const cases = [
    [{ key: "k" }, "link"],
    [{ key: "K" }, "link"],
    [{ key: "K", shiftKey: true }, null],
    [{ key: "@", code: "Digit2", altKey: true }, "h2"],
    [{ key: "3", code: "Digit3", altKey: true }, "h3"],
    [{ key: "0", code: "Digit0", altKey: true }, "paragraph"],
    [{ key: "*", code: "Digit8", shiftKey: true }, "ul"],
    [{ key: "&", code: "Digit7", shiftKey: true }, "ol"],
    [{ key: "2", code: "Digit2" }, null],
    [{ key: "b" }, null],
  ];
  for (const [event, command] of cases) assert.equal(keymap.formatShortcut(event), command, JSON.stringify(event));
});

test("Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, on every layout", () => {
  const cases = [
    [{ key: "z", code: "KeyZ" }, "undo"],
    [{ key: "Z", code: "KeyZ", shiftKey: true }, "redo"],
    [{ key: "y", code: "KeyY" }, "redo"],
    [{ key: "z", code: "KeyW" }, "undo"], // AZERTY: Z where others have W
    [{ key: "w", code: "KeyZ" }, null],
    [{ key: "\u044f", code: "KeyZ" }, "undo"], // Russian: the key in the Z place
    [{ key: "z" }, "undo"],
    [{ key: "z", code: "KeyZ", altKey: true }, null],
    [{ key: "Y", code: "KeyY", shiftKey: true }, null],
    [{ key: "b", code: "KeyB" }, null],
  ];
  for (const [event, command] of cases) assert.equal(keymap.historyShortcut(event), command, JSON.stringify(event));
});

test("Markdown marks typed at the start of a paragraph stand for a format", () => {
  const cases = [
    ["## ", { command: "h2", length: 3 }],
    ["##\u00a0", { command: "h2", length: 3 }],
    ["# ", { command: "h1", length: 2 }],
    ["### ", { command: "h3", length: 4 }],
    ["- ", { command: "ul", length: 2 }],
    ["* ", { command: "ul", length: 2 }],
    ["1. ", { command: "ol", length: 3 }],
    ["1) ", { command: "ol", length: 3 }],
    ["#### ", null],
    ["##", null],
    ["a ## ", null],
    ["2. ", null],
    [" - ", null],
    ["-  ", null],
    ["", null],
  ];
  for (const [text, shortcut] of cases) assert.deepEqual(keymap.markdownShortcut(text), shortcut, JSON.stringify(text));
});

test("a chapter shows its text, screenshot and source in the order of the exports", () => {
  const cases = [
    [ch("a"), ["text"]],
    [ch("a", { image: "shot-1.png" }), ["text", "image"]],
    [ch("a", { image: "shot-1.png", url: "https://example.org/", pageTitle: "Voorbeeld" }), ["text", "image", "source"]],
    [ch("a", { url: "https://example.org/" }), ["text", "source"]],
    [ch("a", { image: 3 }), ["text"]],
  ];
  for (const [chapter, parts] of cases) assert.deepEqual(list.parts(chapter), parts, JSON.stringify(chapter));
});

test("a chapter with nothing in it yet is blank", () => {
  const cases = [
    [ch("a"), true],
    [ch("a", { html: "<p> </p>", md: " \n" }), true],
    [ch("a", { html: "<ul><li></li></ul>", md: "" }), false],
    [ch("a", { md: "x" }), false],
    [ch("a", { image: "shot-1.png" }), false],
    [ch("a", { url: "https://example.org/" }), false],
  ];
  for (const [chapter, blank] of cases) assert.equal(list.isBlank(chapter), blank, JSON.stringify(chapter));
});

test("arrow keys walk round an open menu; Tab closes it", () => {
  const cases = [
    ["ArrowDown", 0, 3, { focus: 1 }],
    ["ArrowDown", 2, 3, { focus: 0 }],
    ["ArrowUp", 0, 3, { focus: 2 }],
    ["ArrowDown", -1, 3, { focus: 0 }],
    ["Home", 2, 3, { focus: 0 }],
    ["End", 0, 3, { focus: 2 }],
    ["Tab", 1, 3, { close: true }],
    ["Enter", 1, 3, null],
  ];
  for (const [key, at, count, step] of cases) assert.deepEqual(keymap.menuStep(key, at, count), step, `${key} at ${at}`);
});

test("the voice panel's decisions follow its mode and the speech status", () => {
  const modes = [
    // mode, click, escape
    [null, "check", null],
    ["missing", "close", "close"],
    ["model", "check", "close"],
    ["recording", "stop", "cancel"],
    ["busy", "ignore", null],
  ];
  for (const [mode, click, escape] of modes) {
    assert.equal(voice.voiceClick(mode), click, String(mode));
    assert.equal(voice.voiceEscape(mode), escape, String(mode));
  }
  const statuses = [
    [{ binary: false, model: true }, "missing", "missing"],
    [{ binary: true, model: false }, "model", "model"],
    [{ binary: true, model: true, downloading: true }, "model", "ready"],
    [{ binary: true, model: true }, "record", "ready"],
  ];
  for (const [status, next, state] of statuses) {
    assert.equal(voice.voiceNext(status), next, JSON.stringify(status));
    assert.equal(voice.voiceState(status), state, JSON.stringify(status));
  }
  assert.equal(voice.voiceState(null), "missing");
});

test("spoken text is joined to the text before the caret with one space", () => {
  const cases = [["Hallo", 5, true], ["Hallo ", 6, false], ["Hallo", 0, false], ["Hallo wereld", 5, true],
    ["Hallo\n", 6, false]];
  for (const [before, offset, space] of cases) assert.equal(voice.needsSpace(before, offset), space, `${before}@${offset}`);
});

test("a recording without samples is never sent", () => {
  const cases = [
    ["nothing recorded", [], 48000, true],
    ["an empty block", [new Float32Array(0)], 44100, true],
    ["too short to make one sample at 16 kHz", [new Float32Array(2)], 48000, true],
    ["one sample", [new Float32Array(3)], 48000, false],
    ["silence is still a recording", [new Float32Array(4096)], 48000, false],
  ];
  for (const [what, chunks, rate, empty] of cases) {
    assert.equal(voice.isEmptyRecording(wav.wavFromChunks(chunks, rate)), empty, what);
  }
  assert.equal(voice.isEmptyRecording(undefined), true);
  assert.equal(voice.isEmptyRecording(new Uint8Array(0)), true);
});
