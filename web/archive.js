// The archive view over the window: the archived documents newest first, one
// of them opened read-only (export, make current again, move to the Trash),
// and the results of the search over everything (Pagelark.archive).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, toast, showError } = PL.dom;
  const { state } = PL;
  const logic = PL.archiveLogic;
  const bridge = window.pagelark;
  const { defaultTitle, fileBase } = PL.notes;

  const view = document.createElement("section");
  view.id = "archive-view";
  view.className = "archive-view";
  view.hidden = true;
  view.setAttribute("aria-label", "Archief en zoeken");
  view.innerHTML = `
    <div class="archive-bar">
      <button type="button" class="icon" data-archive="close" aria-label="Terug naar het document" title="Terug naar het document (Esc)"><svg aria-hidden="true"><use href="#i-close"/></svg></button>
      <input id="search" class="search" type="search" placeholder="Zoeken in alle notities" aria-label="Zoeken in alle notities (Ctrl+F)" aria-keyshortcuts="Control+F" spellcheck="false" autocomplete="off">
    </div>
    <div class="archive-body">
      <p class="archive-status muted" role="status"></p>
      <ul class="archive-list" aria-label="Gearchiveerde documenten"></ul>
      <ul class="search-results" aria-label="Zoekresultaten" hidden></ul>
      <article class="archive-doc" hidden>
        <div class="archive-doc-head">
          <button type="button" class="quiet" data-archive="back">← Archief</button>
          <h2 class="archive-doc-title" tabindex="-1"></h2>
          <p class="archive-doc-date muted"></p>
          <div class="archive-doc-actions">
            <button type="button" class="quiet" data-archive-export="markdown">Markdown (zip)…</button>
            <button type="button" class="quiet" data-archive-export="pdf">PDF…</button>
            <button type="button" class="quiet" data-archive-export="copy">Kopiëren</button>
            <button type="button" class="primary" data-archive="restore">Terughalen</button>
            <button type="button" class="quiet danger" data-archive="delete">Verwijderen</button>
          </div>
        </div>
        <div class="archive-chapters" role="list" aria-label="Hoofdstukken (alleen lezen)"></div>
      </article>
    </div>`;
  document.body.append(view);

  const confirmDelete = document.createElement("dialog");
  confirmDelete.id = "confirm-archive-delete";
  confirmDelete.setAttribute("aria-labelledby", "confirm-archive-delete-title");
  confirmDelete.innerHTML = `
    <div class="dialog-body">
      <h2 id="confirm-archive-delete-title">Document verwijderen?</h2>
      <p>Het document gaat met zijn afbeeldingen naar de prullenbak. Daar kun je het nog terugzetten.</p>
      <div class="panel-actions">
        <button type="button" data-close="cancel" class="quiet" autofocus>Annuleren</button>
        <button type="button" data-close="ok" class="primary">Naar prullenbak</button>
      </div>
    </div>`;
  document.body.append(confirmDelete);

  const listEl = $(".archive-list", view);
  const resultsEl = $(".search-results", view);
  const docEl = $(".archive-doc", view);
  const statusEl = $(".archive-status", view);
  const searchEl = $("#search", view);

  let opened = null; // the archived document shown: {id, title, created, doc, imageBase}
  let busy = false;
  // The entry or hit the shown document was opened from: Escape and
  // "← Archief" give it the focus again.
  let openedFrom = null;

  function isOpen() {
    return !view.hidden;
  }

  function show(part) {
    listEl.hidden = part !== "list";
    resultsEl.hidden = part !== "results";
    docEl.hidden = part !== "doc";
    view.dataset.part = part;
  }

  function status(text) {
    statusEl.textContent = text;
    statusEl.hidden = text === "";
  }

  // The archive shows pictures from copies as wide as their box in device
  // pixels (the native side rounds the width and keeps the copies), as the
  // document does; only the app's own image address knows widths.
  function imageAddress(base, name, cssWidth) {
    const address = base + encodeURIComponent(name);
    if (!address.startsWith("pagelark-image:")) return address;
    const pixels = Math.max(1, Math.ceil(cssWidth * (window.devicePixelRatio || 1)));
    return `${address}?w=${pixels}`;
  }
  const THUMB_WIDTH = 64; // .archive-thumb in archive.css

  // An item of the archive list or of the search results: a list item
  // holding the button that opens it.
  function listItem(button) {
    const li = document.createElement("li");
    li.append(button);
    return li;
  }

  function entryElement(entry) {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "archive-entry";
    item.dataset.id = entry.id;
    const thumb = document.createElement("span");
    thumb.className = "archive-thumb";
    if (typeof entry.firstImage === "string" && typeof entry.imageBase === "string") {
      const img = document.createElement("img");
      img.alt = "";
      img.loading = "lazy";
      img.src = imageAddress(entry.imageBase, entry.firstImage, THUMB_WIDTH);
      img.addEventListener("error", () => thumb.classList.add("broken"));
      thumb.append(img);
    }
    const text = document.createElement("span");
    text.className = "archive-entry-text";
    const title = document.createElement("strong");
    const meta = document.createElement("span");
    meta.className = "muted";
    if (entry.unreadable === true) {
      // Opening it says why it cannot be shown.
      item.classList.add("unreadable");
      title.textContent = "Onleesbaar document";
      meta.textContent = `Gearchiveerd ${logic.shownDate(entry.created)}`;
    } else {
      title.textContent = logic.shownTitle(entry.title, entry.created, defaultTitle);
      meta.textContent = `${logic.shownDate(entry.created)} · ${logic.chapterCount(entry.chapters)}`;
    }
    text.append(title, meta);
    item.append(thumb, text);
    item.addEventListener("click", () => openDocument(entry.id, null, item));
    return listItem(item);
  }

  async function showList() {
    show("list");
    status("Archief laden…");
    try {
      const entries = await bridge.call("archive:list");
      listEl.replaceChildren(...(Array.isArray(entries) ? entries : []).map(entryElement));
      return true;
      status(listEl.children.length ? "" : "Het archief is nog leeg. Een nieuw document zet het huidige hier.");
    } catch (error) {
      status("");
      showError(error);
    }
  }

  // A chapter as the document shows it, without the tools that change it.
  function readOnlyChapter(chapter, imageBase) {
    const el = $("#chapter-template").content.firstElementChild.cloneNode(true);
    el.dataset.id = chapter.id;
    for (const tool of el.querySelectorAll(".chapter-tools > :not(.source)")) tool.remove();
    const shot = $(".shot", el);
    if (typeof chapter.image === "string") {
      const frame = document.createElement("div");
      frame.className = "shot";
      const img = document.createElement("img");
      img.loading = "lazy";
      img.src = imageAddress(imageBase, chapter.image, docEl.clientWidth || window.innerWidth || 800);
      img.alt = chapter.pageTitle ? `Afbeelding van ${chapter.pageTitle}` : "Afbeelding";
      frame.append(img);
      shot.replaceWith(frame);
      el.classList.add("has-image");
    } else {
      shot.remove();
    }
    const link = $(".source a", el);
    if (typeof chapter.url === "string" || typeof chapter.pageTitle === "string") {
      link.textContent = PL.links.sourceLabel(chapter);
      if (typeof chapter.url === "string" && PL.links.isWebAddress(chapter.url)) link.href = chapter.url;
    }
    const text = $(".text", el);
    for (const name of ["contenteditable", "role", "aria-multiline", "aria-keyshortcuts", "data-placeholder"]) text.removeAttribute(name);
    text.innerHTML = PL.convert.clean(typeof chapter.html === "string" ? chapter.html : "");
    return el;
  }

  // Opens an archived document from `from` (an entry or a search hit), with
  // the chapter `chapterId` in view; the focus goes to that chapter or to
  // the document's title.
  async function openDocument(id, chapterId = null, from = null) {
    try {
      opened = await bridge.call("archive:get", id);
    } catch (error) {
      showError(error);
      return;
    }
    show("doc");
    status("");
    $(".archive-doc-title", docEl).textContent = logic.shownTitle(opened.title, opened.created, defaultTitle);
    $(".archive-doc-date", docEl).textContent =
      `${logic.shownDate(opened.created)} · ${logic.chapterCount(opened.doc?.chapters?.length ?? 0)}`;
    const chapters = Array.isArray(opened.doc?.chapters) ? opened.doc.chapters : [];
    const holder = $(".archive-chapters", docEl);
    holder.replaceChildren(...chapters.map((c) => readOnlyChapter(c, opened.imageBase)));
    Array.from(holder.children).forEach((el, i) => el.setAttribute("aria-label", `Hoofdstuk ${i + 1}`));
    const target = chapterId && Array.from(holder.children).find((el) => el.dataset.id === chapterId);
    openedFrom = from;
    if (target) {
      target.tabIndex = -1;
      target.focus({ preventScroll: true });
      reveal(target);
    } else {
      view.scrollTop = 0;
      $(".archive-doc-title", docEl).focus();
    }
  }

  // From a document back to the list or the results it was opened from.
  async function backFromDocument() {
    const from = openedFrom;
    const id = from?.dataset.id ?? opened?.id;
    openedFrom = null;
    if (searchEl.value.trim()) {
      show("results");
      PL.overlay.focusBack(from, () => searchEl);
      return;
    }
    if (await showList()) {
      const entry = Array.from(listEl.querySelectorAll(".archive-entry")).find((el) => el.dataset.id === id);
      PL.overlay.focusBack(entry, () => searchEl);
    }
  }

  function reveal(el) {
    el.scrollIntoView({ block: "start" });
    el.classList.add("found");
    setTimeout(() => el.classList.remove("found"), 2500);
  }

  async function exportOpened(kind) {
    if (!opened || busy) return;
    busy = true;
    try {
      const answer = await bridge.call(`export:${kind}`, logic.exportPayload(opened, fileBase, defaultTitle));
      if (answer?.ok === true) toast(PL.messages.exportDone(kind, answer), kind === "copy" ? {} : PL.exporter.fileActions(answer));
    } catch (error) {
      showError(error);
    } finally {
      busy = false;
    }
  }

  // The current document is saved first; the native side then archives it
  // and makes the opened one current.
  async function restoreOpened() {
    if (!opened || busy) return;
    busy = true;
    try {
      PL.chapters.commitAllDeletions();
      if (!(await PL.model.saver.flush())) {
        toast("Het huidige document is nog niet bewaard, dus er is niets teruggehaald. Probeer het zo opnieuw.", { kind: "error", seconds: 7 });
        return;
      }
      // As with a new document: until the restored one is shown, a save
      // would carry the document being archived, which the native side
      // refuses from now on.
      PL.state.switching = true;
      PL.model.saver.hold();
      const answer = await bridge.call("archive:restore", opened.id);
      PL.title.adopt(answer?.doc?.created, typeof answer?.title === "string" ? answer.title : "");
      PL.chapters.loadDocument(answer?.doc);
      close();
      toast("Het document is teruggehaald. Het vorige staat nu in het archief.");
    } catch (error) {
      showError(error);
    } finally {
      busy = false;
      if (PL.state.switching) {
        PL.state.switching = false;
        PL.model.saver.resume();
        PL.startup.resumeEvents();
      }
    }
  }

  async function deleteOpened() {
    if (!opened || busy) return;
    if ((await PL.commands.dialogAnswer(confirmDelete)) !== "ok") return;
    try {
      await bridge.call("archive:delete", opened.id);
      toast("Het document staat in de prullenbak.");
      opened = null;
      openedFrom = null;
      await showList();
      searchEl.focus();
    } catch (error) {
      showError(error);
    }
  }

  function open({ search = false } = {}) {
    PL.menus.closeMenus();
    PL.model.saver.flush();
    view.hidden = false;
    PL.overlay.cover(view);
    document.body.classList.add("archive-open");
    if (search) {
      searchEl.focus();
      searchEl.select();
      if (searchEl.value.trim()) return;
    }
    if (!searchEl.value.trim()) showList();
    if (!search) searchEl.focus();
  }

  // The view starts afresh each time: the archive may have changed since.
  // The focus goes back to what opened the view, unless `focus` is false.
  function close({ focus = true } = {}) {
    view.hidden = true;
    PL.overlay.uncover(view, { focus, fallback: PL.commands.writingPlace });
    openedFrom = null;
    document.body.classList.remove("archive-open");
    opened = null;
    searchEl.value = "";
    listEl.replaceChildren();
    resultsEl.replaceChildren();
    show("list");
  }

  // Escape steps back: from a document to the list, then out of the view.
  function onEscape() {
    if (!isOpen()) return false;
    if (view.dataset.part === "doc") {
      backFromDocument();
    } else if (searchEl.value.trim()) {
      searchEl.value = "";
      searchEl.focus();
      showList();
    } else {
      close();
    }
    return true;
  }

  view.addEventListener("click", (event) => {
    const action = event.target.closest("[data-archive]")?.dataset.archive;
    if (action === "close") return close();
    if (action === "back") return backFromDocument();
    if (action === "restore") return restoreOpened();
    if (action === "delete") return deleteOpened();
    const kind = event.target.closest("[data-archive-export]")?.dataset.archiveExport;
    if (kind) return exportOpened(kind);
    // Links open in the browser, never in the window.
    const link = event.target.closest("a");
    if (link) {
      event.preventDefault();
      const href = link.getAttribute("href");
      if (href && PL.links.isWebAddress(href)) bridge.call("url:open", href).catch(() => {});
    }
  });

  // Another computer archived, changed or removed a document (a synced data
  // folder): an open list shows the archive as it is now.
  bridge?.on("archive:changed", () => {
    if (isOpen() && !listEl.hidden && !busy) showList();
  });

  // A new screenshot becomes a chapter of the current document: show it.
  bridge?.on("shot:new", () => {
    if (isOpen()) close();
  });

  // The arrow keys walk through the archive list and the search results:
  // Down from the search field to the first item, Up from the first item
  // back to the field, Home and End to either end.
  view.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    const list = listEl.hidden ? resultsEl : listEl;
    if (list.hidden) return;
    const items = Array.from(list.querySelectorAll("li > button"));
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    let next;
    if (event.target === searchEl) {
      if (event.key !== "ArrowDown") return;
      next = items[0];
    } else if (at < 0) {
      return;
    } else if (event.key === "ArrowDown") next = items[Math.min(at + 1, items.length - 1)];
    else if (event.key === "ArrowUp") next = at === 0 ? searchEl : items[at - 1];
    else if (event.key === "Home") next = items[0];
    else if (event.key === "End") next = items.at(-1);
    else return;
    event.preventDefault();
    next.focus();
  });

  PL.archive = { open, close, isOpen, onEscape, openDocument, show, status, searchEl, resultsEl, reveal, listItem };
})();
