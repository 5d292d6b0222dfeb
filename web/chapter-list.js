// The order and selection of the chapters, as plain data: the page's list is
// an array of chapter objects, some of which may wait for their deletion to
// become final (pendingDelete) and count as gone. Loaded as a classic script
// (Pagelark.chapterList, after notes.js) and as a CommonJS module by the tests.
(function (root, factory) {
  if (typeof module === "object" && module.exports) module.exports = factory(require("./notes.js"));
  else (root.Pagelark = root.Pagelark || {}).chapterList = factory(root.Pagelark.notes);
})(typeof self !== "undefined" ? self : this, function (notes) {
  "use strict";

  function visible(chapters) {
    return chapters.filter((c) => !c.pendingDelete);
  }

  function createdOf(doc, now = Date.now()) {
    return typeof doc?.created === "number" && Number.isFinite(doc.created) ? doc.created : now;
  }

  // The chapters of a document from the native side: entries that are not
  // objects are dropped and a chapter without an id gets a new one.
  function fromDocument(doc, makeId = notes.newId) {
    const list = Array.isArray(doc?.chapters) ? doc.chapters : [];
    return list
      .filter((c) => c && typeof c === "object")
      .map((c) => notes.chapterRecord({ ...c, id: typeof c.id === "string" && c.id ? c.id : makeId() }));
  }

  // Where a new chapter goes: right after `afterId`, or at the end when that
  // chapter is not (or no longer) in the list.
  function insertIndex(chapters, afterId) {
    if (!afterId) return chapters.length;
    const at = chapters.findIndex((c) => c.id === afterId);
    return at >= 0 ? at + 1 : chapters.length;
  }

  // A step of `delta` places among the visible chapters as a move next to
  // another chapter: { targetId, where } or null at either end.
  function stepTarget(chapters, id, delta) {
    const shown = visible(chapters);
    const from = shown.findIndex((c) => c.id === id);
    const to = from + delta;
    if (from < 0 || to < 0 || to >= shown.length) return null;
    return { targetId: shown[to].id, where: delta > 0 ? "after" : "before" };
  }

  // Moves chapter `id` "before" or "after" chapter `targetId` in place.
  // Returns whether anything moved.
  function moveTo(chapters, id, targetId, where) {
    if (id === targetId) return false;
    const chapter = chapters.find((c) => c.id === id);
    if (!chapter || !chapters.some((c) => c.id === targetId)) return false;
    chapters.splice(chapters.indexOf(chapter), 1);
    const target = chapters.findIndex((c) => c.id === targetId);
    chapters.splice(where === "after" ? target + 1 : target, 0, chapter);
    return true;
  }

  // The visible chapter that takes the focus when `id` is deleted: the next
  // one, else the one before, else none.
  function neighbourOf(chapters, id) {
    const shown = visible(chapters);
    const position = shown.findIndex((c) => c.id === id);
    if (position < 0) return null;
    return shown[position + 1] ?? shown[position - 1] ?? null;
  }

  function selectedCount(chapters, selected) {
    return visible(chapters).filter((c) => selected.has(c.id)).length;
  }

  // An export takes the selected chapters, or all of them when none is selected.
  function forExport(chapters, selected) {
    const shown = visible(chapters);
    const chosen = shown.filter((c) => selected.has(c.id));
    return chosen.length ? chosen : shown;
  }

  // Whether a chapter shows `image` or keeps it as the original of its edit.
  function imageInUse(chapters, image) {
    return chapters.some((c) => c.image === image || c.edit?.original === image);
  }

  // The fields of a chapter made from a new screenshot event, or null when the
  // event names no image.
  function shotFields(payload) {
    if (!payload || typeof payload.image !== "string") return null;
    const fields = { image: payload.image };
    if (typeof payload.url === "string") fields.url = payload.url;
    if (typeof payload.pageTitle === "string") fields.pageTitle = payload.pageTitle;
    return fields;
  }

  // A chapter with nothing in it yet: no text, no screenshot, no source.
  // A new screenshot fills such a chapter at the end instead of following it.
  function isBlank(chapter) {
    return parts(chapter).length === 1 && String(chapter.md ?? "").trim() === ""
      && !/<(li|img)\b/i.test(String(chapter.html ?? ""));
  }

  // The parts a chapter shows, in the order every export writes them: its
  // text, then its screenshot, then the page the screenshot came from.
  function parts(chapter) {
    const shown = ["text"];
    if (typeof chapter?.image === "string") shown.push("image");
    if (typeof chapter?.url === "string" || typeof chapter?.pageTitle === "string") shown.push("source");
    return shown;
  }

  return {
    parts, isBlank, visible, createdOf, fromDocument, insertIndex, stepTarget, moveTo, neighbourOf, selectedCount, forExport,
    imageInUse, shotFields,
  };
});
