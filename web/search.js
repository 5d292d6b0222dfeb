// One search over the current document and the archive (Ctrl+F): the hits
// list each chapter with its matching words marked and its document's title
// and date; choosing one opens it there (Pagelark.search).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { showError } = PL.dom;
  const logic = PL.archiveLogic;
  const bridge = window.pagelark;
  const { searchEl, resultsEl } = PL.archive;

  const CURRENT = "current";
  let asked = 0; // the number of the latest search; older answers are dropped
  let timer = null;

  // A marked text as text nodes with <mark> around the matching words.
  function markedLine(className, parts) {
    const line = document.createElement("span");
    line.className = className;
    for (const piece of logic.pieces(parts)) {
      if (piece.match) {
        const mark = document.createElement("mark");
        mark.textContent = piece.text;
        line.append(mark);
      } else {
        line.append(document.createTextNode(piece.text));
      }
    }
    return line;
  }

  function hitElement(hit) {
    const item = document.createElement("button");
    item.type = "button";
    item.className = "search-hit";
    const head = document.createElement("span");
    head.className = "search-hit-head";
    const title = document.createElement("strong");
    const current = hit.document === CURRENT;
    title.textContent = logic.shownTitle(current ? PL.title.current() : hit.title, hit.created, PL.notes.defaultTitle);
    const meta = document.createElement("span");
    meta.className = "muted";
    const number = Number.isInteger(hit.chapterIndex) ? ` · hoofdstuk ${hit.chapterIndex + 1}` : "";
    meta.textContent = `${current ? "Huidig document" : logic.shownDate(hit.created)}${number}`;
    head.append(title, meta);
    item.append(head, markedLine("search-hit-excerpt", hit.excerpt));
    if (logic.plain(hit.pageTitle) || logic.plain(hit.url)) {
      const source = document.createElement("span");
      source.className = "search-hit-source muted";
      if (logic.plain(hit.pageTitle)) source.append(markedLine("search-hit-page", hit.pageTitle));
      if (logic.plain(hit.url)) source.append(markedLine("search-hit-url", hit.url));
      item.append(source);
    }
    item.addEventListener("click", () => choose(hit, item));
    return PL.archive.listItem(item);
  }

  // A hit in the current document closes the view with the caret in its
  // chapter; one in the archive opens that document.
  function choose(hit, item) {
    if (hit.document !== CURRENT) return PL.archive.openDocument(hit.document, hit.chapter, item);
    const el = PL.model.elements.get(hit.chapter);
    PL.archive.close({ focus: !el });
    if (!el) return;
    PL.render.focusText(hit.chapter, { scroll: false });
    PL.archive.reveal(el);
  }

  async function run() {
    const text = logic.searchText(searchEl.value);
    const number = ++asked;
    if (text === null) {
      PL.archive.status("");
      if (searchEl.value.trim() === "") PL.archive.open();
      return;
    }
    // Unsaved typing in the current document is searched too.
    await PL.model.saver.flush();
    let hits;
    try {
      hits = await bridge.call("search:query", text, 50);
    } catch (error) {
      if (number === asked) showError(error);
      return;
    }
    if (number !== asked) return;
    PL.archive.show("results");
    const list = Array.isArray(hits) ? hits : [];
    resultsEl.replaceChildren(...list.map(hitElement));
    PL.archive.status(list.length ? "" : `Niets gevonden voor “${text}”.`);
  }

  searchEl.addEventListener("input", () => {
    clearTimeout(timer);
    timer = setTimeout(run, 150);
  });
  searchEl.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      clearTimeout(timer);
      run();
    }
  });

  // Asked by the page's keys (keys.js) before their own: Ctrl+F opens the
  // search, Escape steps back out of the archive view before it hides the
  // window. True when the key is taken.
  function takeKey(event) {
    if (logic.isSearchShortcut(event)) {
      PL.archive.open({ search: true });
      return true;
    }
    if (event.key === "Escape" && !document.querySelector("dialog[open]") && PL.archive.onEscape()) return true;
    // The document's own keys wait while it is covered.
    return PL.archive.isOpen() && (event.ctrlKey || event.metaKey) && event.key === "Enter";
  }

  PL.search = { run, takeKey };
})();
