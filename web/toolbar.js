// The formatting bar by keyboard: Tab (or Alt+F10) in a chapter's text goes
// to the bar, the arrow keys, Home and End walk its buttons with one Tab stop
// for the whole bar, Escape and Shift+Tab go back to the text with its
// selection, and Tab goes on to what follows the text. The bar shows the
// shortcut of the focused button, since tooltips appear only under the
// pointer (Pagelark.toolbar).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$ } = PL.dom;
  const { chaptersEl } = PL.render;
  const { editorOf } = PL.editor;

  const bar = $("#formatbar");
  const hint = $("#formatbar-hint");
  const buttons = () => $$(":scope > button", bar);
  const ENTER_HINT = "Tab: opmaak";

  // The text the bar was entered from, and its selection then.
  let from = null;

  function rove(target) {
    for (const button of buttons()) button.tabIndex = button === target ? 0 : -1;
  }
  rove(buttons()[0]);

  function enter(editor) {
    const selection = getSelection();
    from = { editor, range: selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null };
    const current = buttons().find((b) => b.tabIndex === 0) ?? buttons()[0];
    current.focus();
  }

  function backToText() {
    if (!from?.editor.isConnected) return false;
    from.editor.focus({ preventScroll: true });
    if (from.range) {
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(from.range);
    }
    return true;
  }

  // What Tab reaches after `el` in the page's order, the bar left out.
  function tabStopAfter(el) {
    const stops = $$("a[href], button, input, select, textarea, [tabindex], [contenteditable='true']")
      .filter((s) => s.tabIndex >= 0 && !s.disabled && !bar.contains(s) && !s.closest("[inert], [hidden]")
        && s.getClientRects().length > 0);
    return stops.find((s) => el.compareDocumentPosition(s) & Node.DOCUMENT_POSITION_FOLLOWING && !el.contains(s));
  }

  chaptersEl.addEventListener("keydown", (event) => {
    const editor = editorOf(event.target);
    if (!editor || bar.hidden || event.ctrlKey || event.metaKey || event.isComposing) return;
    const tab = event.key === "Tab" && !event.shiftKey && !event.altKey;
    const altF10 = event.key === "F10" && event.altKey;
    if (!tab && !altF10) return;
    event.preventDefault();
    enter(editor);
  });

  bar.addEventListener("keydown", (event) => {
    const list = buttons();
    const at = list.indexOf(document.activeElement);
    if (at < 0 || event.ctrlKey || event.metaKey || event.altKey) return;
    let next = null;
    if (event.key === "ArrowRight") next = list[(at + 1) % list.length];
    else if (event.key === "ArrowLeft") next = list[(at - 1 + list.length) % list.length];
    else if (event.key === "Home") next = list[0];
    else if (event.key === "End") next = list.at(-1);
    else if (event.key === "Escape" || (event.key === "Tab" && event.shiftKey)) {
      if (!backToText()) return;
    } else if (event.key === "Tab") {
      const after = from?.editor.isConnected ? tabStopAfter(from.editor) : null;
      if (!after) return;
      after.focus();
    } else return;
    event.preventDefault();
    // Escape here must not also hide the window.
    event.stopPropagation();
    if (next) {
      rove(next);
      next.focus();
    }
  });

  // A button pressed by keyboard (a click without a pointer) works on the
  // text the bar was entered from: the text gets back its focus and
  // selection before the bar's own click handler formats it.
  bar.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-format]");
    if (!button || event.detail !== 0 || !bar.contains(document.activeElement)) return;
    rove(button);
    backToText();
  }, true);

  bar.addEventListener("focusin", (event) => {
    const button = event.target.closest("#formatbar > button");
    if (button) rove(button);
    hint.textContent = button?.dataset.keys ?? "";
  });
  document.addEventListener("focusin", (event) => {
    if (editorOf(event.target)) hint.textContent = ENTER_HINT;
  });

  PL.toolbar = { enter };
})();
