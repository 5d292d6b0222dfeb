// The archive view's and the search's rules, apart from the DOM: how an
// archived document is named and described, which pieces of a search hit
// are shown marked, and what the native side is asked.
// Loaded as a classic script (Pagelark.archiveLogic) and as a CommonJS
// module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).archiveLogic = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const MONTHS = ["januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september",
    "oktober", "november", "december"];

  // The title an archived document or a hit is shown with: its own, or the
  // one derived from its date, as the current document does.
  function shownTitle(title, created, defaultTitle) {
    const own = typeof title === "string" ? title.trim() : "";
    return own || defaultTitle(created);
  }

  // "16 december 2026, 14:05" in local time; "" for a time that is no date.
  function shownDate(created) {
    if (typeof created !== "number" || !Number.isFinite(created)) return "";
    const d = new Date(created);
    if (Number.isNaN(d.getTime())) return "";
    const pad = (n) => String(n).padStart(2, "0");
    return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}, ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }

  function chapterCount(n) {
    const count = Number.isInteger(n) && n >= 0 ? n : 0;
    return count === 1 ? "1 hoofdstuk" : `${count} hoofdstukken`;
  }

  // The pieces of a marked text from the native side, with anything that is
  // not a piece left out, so that the page only ever makes text nodes.
  function pieces(parts) {
    if (!Array.isArray(parts)) return [];
    return parts
      .filter((p) => p && typeof p.text === "string" && p.text !== "")
      .map((p) => ({ text: p.text, match: p.match === true }));
  }

  function plain(parts) {
    return pieces(parts).map((p) => p.text).join("");
  }

  // The search text as it is sent: trimmed, and nothing (null) when there is
  // nothing to search for or it is longer than the native side accepts.
  const MAX_SEARCH_BYTES = 1000;
  function searchText(value) {
    const text = String(value ?? "").trim();
    if (text === "") return null;
    if (new TextEncoder().encode(text).length > MAX_SEARCH_BYTES) return null;
    return text;
  }

  // Ctrl+F (Cmd+F), whatever the keyboard layout: by key, or by the physical
  // key when the layout's letter is elsewhere.
  function isSearchShortcut({ key = "", code = "", ctrlKey = false, metaKey = false, altKey = false, shiftKey = false }) {
    if (!(ctrlKey || metaKey) || altKey || shiftKey) return false;
    return key.toLowerCase() === "f" || code === "KeyF";
  }

  // The export payload of an archived document: its chapters as stored, and
  // "document" naming it, so that the native side takes its images from its
  // own folder.
  function exportPayload(view, fileBase, defaultTitle) {
    const title = shownTitle(view.title, view.created, defaultTitle);
    return {
      title,
      fileBase: fileBase(title, view.created),
      document: view.id,
      created: view.created,
      chapters: Array.isArray(view.doc?.chapters) ? view.doc.chapters : [],
    };
  }

  // A title as the native side keeps it: control characters become spaces
  // and it is cut to 1,000 bytes of UTF-8 at a character boundary, so that
  // no title can make a save fail.
  const MAX_TITLE_BYTES = 1000;
  function titleForDisk(value) {
    const title = String(value ?? "").replace(/[\u0000-\u001f\u007f]/g, " ");
    const encoder = new TextEncoder();
    if (encoder.encode(title).length <= MAX_TITLE_BYTES) return title;
    let kept = "";
    let bytes = 0;
    for (const character of title) {
      bytes += encoder.encode(character).length;
      if (bytes > MAX_TITLE_BYTES) break;
      kept += character;
    }
    return kept;
  }

  return { titleForDisk, shownTitle, shownDate, chapterCount, pieces, plain, searchText, isSearchShortcut, exportPayload };
});
