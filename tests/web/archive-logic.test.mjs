// The archive view's and the search's DOM-free rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { sourceDir } from "./harness.mjs";

const require = createRequire(import.meta.url);
const logic = require(path.join(sourceDir, "web", "archive-logic.js"));
const notes = require(path.join(sourceDir, "web", "notes.js"));

test("an untitled or blank-titled document is shown with its derived title", () => {
  const created = new Date(2026, 11, 16, 9, 5).getTime();
  const cases = [
    ["own title", "Reis", "Reis"],
    ["blank", "   ", "Notities 16 december 2026 om 09:05"],
    ["missing", undefined, "Notities 16 december 2026 om 09:05"],
    ["not text", 7, "Notities 16 december 2026 om 09:05"],
  ];
  for (const [name, title, shown] of cases) {
    assert.equal(logic.shownTitle(title, created, notes.defaultTitle), shown, name);
  }
  assert.equal(logic.shownDate(created), "16 december 2026, 09:05");
  assert.equal(logic.shownDate("gisteren"), "");
  assert.deepEqual([0, 1, 2, -1, 1.5].map(logic.chapterCount),
    ["0 hoofdstukken", "1 hoofdstuk", "2 hoofdstukken", "0 hoofdstukken", "0 hoofdstukken"]);
});

test("a title is made safe to keep on disk", () => {
  const cases = [
    ["plain", "Reis", "Reis"],
    ["control characters", "a\tb\u0000c\u007f", "a b c "],
    ["at the limit", "é".repeat(500), "é".repeat(500)],
    ["cut at a character", "a" + "é".repeat(500), "a" + "é".repeat(499)],
    ["emoji not split", "😀".repeat(251), "😀".repeat(250)],
  ];
  for (const [name, value, kept] of cases) assert.equal(logic.titleForDisk(value), kept, name);
});

test("only well-formed text pieces of a hit are kept", () => {
  const parts = [{ text: "a", match: true }, { text: "b", match: "ja" }, { text: 5 }, null, { text: "" }, "c"];
  assert.deepEqual(logic.pieces(parts), [{ text: "a", match: true }, { text: "b", match: false }]);
  assert.deepEqual(logic.pieces({ text: "x" }), []);
  assert.equal(logic.plain(parts), "ab");
});

test("what is sent as a search and which keys open it", () => {
  const cases = [
    ["trimmed", "  gracht ", "gracht"],
    ["blank", "   ", null],
    ["at the limit", "é".repeat(500), "é".repeat(500)],
    ["over the limit in bytes", "é".repeat(501), null],
  ];
  for (const [name, value, sent] of cases) assert.equal(logic.searchText(value), sent, name);
  const keys = [
    ["Ctrl+F", { key: "f", ctrlKey: true }, true],
    ["Ctrl+F on another layout", { key: "a", code: "KeyF", ctrlKey: true }, true],
    ["Cmd+F", { key: "F", metaKey: true }, true],
    ["plain f", { key: "f" }, false],
    ["Ctrl+Shift+F", { key: "F", ctrlKey: true, shiftKey: true }, false],
  ];
  for (const [name, event, opens] of keys) assert.equal(logic.isSearchShortcut(event), opens, name);
});

test("an archived document's export names the document and keeps its chapters", () => {
  const created = new Date(2026, 11, 16).getTime();
  const view = { id: "1-X", title: "", created, doc: { chapters: [{ id: "a" }] } };
  assert.deepEqual(logic.exportPayload(view, notes.fileBase, notes.defaultTitle), {
    title: "Notities 16 december 2026 om 00:00", fileBase: "notities-2026-12-16", document: "1-X", created,
    chapters: [{ id: "a" }],
  });
});
