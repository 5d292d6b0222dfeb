// Which keys do what, apart from the DOM: the formatting and history
// shortcuts in a text, the Markdown typing shortcuts and the steps through
// an open menu.
// Loaded as a classic script (Pagelark.keymap) and as a CommonJS module by
// the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).keymap = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // The formatting command of a Ctrl (or Cmd) key press in a text, or null.
  // Headings and lists go by physical key (code), so that they work on every
  // keyboard layout.
  function formatShortcut({ key = "", code = "", altKey = false, shiftKey = false }) {
    const lower = key.toLowerCase();
    if (lower === "k" && !shiftKey) return "link";
    if (altKey && code === "Digit2") return "h2";
    if (altKey && code === "Digit3") return "h3";
    if (altKey && code === "Digit0") return "paragraph";
    if (shiftKey && code === "Digit8") return "ul";
    if (shiftKey && code === "Digit7") return "ol";
    return null;
  }

  // The letter of a key press, lower case, for shortcuts: a Latin letter
  // counts as typed, on layouts without Latin letters the physical key
  // decides; "" for other keys.
  function letterOf({ key = "", code = "" }) {
    const lower = key.toLowerCase();
    if (/^[a-z]$/.test(lower)) return lower;
    return /^Key[A-Z]$/.test(code) ? code.slice(3).toLowerCase() : "";
  }

  // The history command of a Ctrl (or Cmd) key press: Ctrl+Z undoes,
  // Ctrl+Shift+Z and Ctrl+Y redo; null for other keys. By letter (see
  // letterOf): Z on a French keyboard sits where W is elsewhere.
  function historyShortcut({ key = "", code = "", altKey = false, shiftKey = false }) {
    if (altKey) return null;
    const letter = letterOf({ key, code });
    if (letter === "z") return shiftKey ? "redo" : "undo";
    if (letter === "y" && !shiftKey) return "redo";
    return null;
  }

  // The Markdown shortcut that the text typed at the start of a paragraph
  // stands for, once a space follows it: "## " a heading, "- " or "* " a
  // list, "1. " a numbered list. Returns { command, length } (the number of
  // characters to remove) or null. The engine types a trailing space as a
  // non-breaking one.
  function markdownShortcut(textBeforeCaret) {
    const text = String(textBeforeCaret ?? "").replace(/\u00a0/g, " ");
    const match = /^(#{1,3}|[-*]|1[.)]) $/.exec(text);
    if (!match) return null;
    const mark = match[1];
    const command = mark.startsWith("#") ? `h${mark.length}` : mark === "-" || mark === "*" ? "ul" : "ol";
    return { command, length: text.length };
  }

  const MENU_KEYS = ["ArrowDown", "ArrowUp", "Home", "End", "Tab"];

  // What a key does in an open menu of `count` items whose item `at` has the
  // focus (-1 for none): { close: true } for Tab, { focus: index } for the
  // arrows, Home and End (the arrows wrap around), null for other keys.
  function menuStep(key, at, count) {
    if (!MENU_KEYS.includes(key)) return null;
    if (key === "Tab") return { close: true };
    if (key === "Home") return { focus: 0 };
    if (key === "End") return { focus: count - 1 };
    return { focus: (at + (key === "ArrowDown" ? 1 : -1) + count) % count };
  }

  return { formatShortcut, letterOf, historyShortcut, markdownShortcut, menuStep };
});
