// The page's document logic that needs no DOM: titles, export names, chapter
// records and the save queue. Loaded as a classic script in the page (as
// Pagelark.notes) and as a CommonJS module by the unit tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).notes = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const MONTHS = ["januari", "februari", "maart", "april", "mei", "juni", "juli",
    "augustus", "september", "oktober", "november", "december"];

  function validDate(created) {
    const date = new Date(typeof created === "number" && Number.isFinite(created) ? created : Date.now());
    return Number.isNaN(date.getTime()) ? new Date() : date;
  }

  // The title a document has until the user names it, from its creation time
  // in local time, to the minute, so that two documents of one day differ:
  // "Notities 16 december 2026 om 09:30".
  function defaultTitle(created) {
    const d = validDate(created);
    const pad = (n) => String(n).padStart(2, "0");
    return `${dayTitle(created)} om ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }

  // The derived title of earlier versions, without the time; a kept title
  // of that form still counts as derived.
  function dayTitle(created) {
    const d = validDate(created);
    return `Notities ${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
  }

  const isDerived = (title, created) => title === defaultTitle(created) || title === dayTitle(created);

  function isoDay(created) {
    const d = validDate(created);
    const pad = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  }

  // A base name for exported files that the native side accepts as it is
  // (ASCII letters, digits, "-" and "_", at most 100 characters): the title
  // folded to ASCII, followed by the document's date unless the title is the
  // derived one, which already names it.
  function fileBase(title, created) {
    const slug = String(title ?? "")
      .normalize("NFKD")
      .replace(/[\u0300-\u036f]/g, "")
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "")
      .slice(0, 80)
      .replace(/-+$/, "");
    const day = isoDay(created);
    if (!slug || isDerived(title, created)) return `notities-${day}`;
    return slug.includes(day) ? slug : `${slug}-${day}`;
  }

  // The title an edited text stands for: blank means the derived title.
  function titleInForce(value, created) {
    return String(value ?? "").trim() || defaultTitle(created);
  }

  // What page storage keeps of an edited title: nothing (null) when it is
  // blank or the derived one, so that the derived title follows the date.
  function titleToKeep(value, created) {
    const title = String(value ?? "").trim();
    return title === "" || isDerived(title, created) ? null : title;
  }

  function windowTitle(title) {
    return `${title} – Pagelark`;
  }

  function titleKey(created) {
    return `pagelark.title.${created}`;
  }

  function newId() {
    const bytes = new Uint8Array(16);
    (globalThis.crypto ?? require("node:crypto").webcrypto).getRandomValues(bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`.toUpperCase();
  }

  // The stored form of a chapter: the three texts always, the optional fields
  // only when they are texts (the store reads null as absent, but rejects
  // other kinds).
  function chapterRecord(chapter) {
    const record = { id: String(chapter.id), html: String(chapter.html ?? ""), md: String(chapter.md ?? "") };
    for (const key of ["image", "url", "pageTitle"]) {
      if (typeof chapter[key] === "string") record[key] = chapter[key];
    }
    // The marks on the picture: kept only beside a picture, as the very
    // object the chapter holds (an edit is replaced whole, never changed).
    if (record.image && isEdit(chapter.edit)) record.edit = chapter.edit;
    return record;
  }

  // An edit as the native side stores it: the original's name and the steps.
  function isEdit(edit) {
    return Boolean(edit) && typeof edit === "object" && typeof edit.original === "string" && edit.original !== ""
      && Array.isArray(edit.steps);
  }

  const RECORD_KEYS = ["id", "html", "md", "image", "url", "pageTitle", "edit"];

  // What the native side holds after a save of `doc` succeeded.
  function savedBase(doc) {
    return { created: doc.created, byId: new Map(doc.chapters.map((c) => [c.id, c])) };
  }

  // A save of `doc` as a change of `base` (the last save that succeeded):
  // every id in order and only the records that differ from it, for
  // "doc:saveChapters". Null when a whole "doc:save" is the better message:
  // no base or one of another document, a short document, or so many
  // changed chapters that the change is not much smaller than the document.
  // Unchanged texts are the very strings saved last, so comparing them is
  // cheap.
  function chapterChanges(base, doc, { minimum = 20 } = {}) {
    if (!base || base.created !== doc.created || doc.chapters.length < minimum) return null;
    const chapters = doc.chapters.filter((record) => {
      const saved = base.byId.get(record.id);
      return !saved || RECORD_KEYS.some((key) => saved[key] !== record[key]);
    });
    if (chapters.length * 4 > doc.chapters.length) return null;
    return { created: doc.created, order: doc.chapters.map((c) => c.id), chapters };
  }

  function hasContent(chapters) {
    return chapters.some((c) => typeof c.image === "string" || String(c.md ?? "").trim() !== "");
  }

  // Saves whole documents one at a time. schedule() waits for a quiet moment,
  // now() starts at once; while a save is in flight further requests only mark
  // the document dirty, and the newest state is written when the save ends.
  // A failed save leaves the document dirty, so the next change retries it.
  class SaveQueue {
    constructor({ snapshot, send, delay = 400, onState = () => {}, timers = globalThis }) {
      this.snapshot = snapshot;
      this.send = send;
      this.delay = delay;
      this.onState = onState;
      this.timers = timers;
      this.timer = null;
      this.inFlight = null;
      this.dirty = false;
      this.failed = null;
      this.waiters = [];
      this.changes = 0;
      this.held = false;
    }

    schedule() {
      this.dirty = true;
      this.changes++;
      this.onState("dirty");
      if (this.timer !== null) this.timers.clearTimeout(this.timer);
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.run();
      }, this.delay);
    }

    now() {
      this.dirty = true;
      this.changes++;
      this.run();
    }

    // Resolves once everything changed so far has been handed to the native
    // side and answered (whether or not it succeeded).
    flush() {
      if (this.timer !== null) {
        this.timers.clearTimeout(this.timer);
        this.timer = null;
      }
      if (this.dirty && !this.inFlight) this.run();
      if (!this.inFlight) return Promise.resolve(this.failed === null && !(this.held && this.dirty));
      return new Promise((resolve) => this.waiters.push(resolve));
    }

    // While held nothing is sent; what changed meanwhile goes at resume().
    hold() {
      this.held = true;
      if (this.timer !== null) {
        this.timers.clearTimeout(this.timer);
        this.timer = null;
      }
    }

    resume() {
      this.held = false;
      if (this.dirty) this.run();
    }

    get idle() {
      return !this.inFlight && !this.dirty;
    }

    run() {
      if (this.timer !== null) {
        this.timers.clearTimeout(this.timer);
        this.timer = null;
      }
      if (this.inFlight || !this.dirty || this.held) return;
      this.dirty = false;
      const changesAtStart = this.changes;
      this.onState("saving");
      let doc;
      try {
        doc = this.snapshot();
      } catch (error) {
        this.dirty = true;
        this.failed = error;
        this.onState("error", error);
        return;
      }
      // The document is handed over at once, so that a call made right after
      // (hiding the window, say) reaches the native side after this save.
      let sending;
      try {
        sending = Promise.resolve(this.send(doc));
      } catch (error) {
        sending = Promise.reject(error);
      }
      this.inFlight = sending
        .then(
          () => {
            this.failed = null;
          },
          (error) => {
            this.failed = error ?? new Error("Bewaren mislukt.");
            this.dirty = true;
          })
        .then(() => {
          this.inFlight = null;
          if (this.failed && this.changes !== changesAtStart) {
            this.run();
          } else if (this.failed) {
            this.onState("error", this.failed);
            this.release(false);
          } else if (this.dirty) {
            this.run();
          } else {
            this.onState("saved");
            this.release(true);
          }
        });
    }

    release(ok) {
      const waiters = this.waiters;
      this.waiters = [];
      for (const resolve of waiters) resolve(ok);
    }
  }

  return {
    MONTHS, defaultTitle, fileBase, titleInForce, titleToKeep, windowTitle, titleKey, newId, chapterRecord,
    hasContent, SaveQueue, savedBase, chapterChanges, isEdit,
  };
});
