// Views that open over the window (the archive view and every dialog): while
// one is open the rest of the window is inert, so neither Tab nor a screen
// reader wanders into what it covers, and when it closes the keyboard focus
// goes back to the control that opened it (Pagelark.overlay).
(() => {
  "use strict";
  const PL = window.Pagelark;

  // What stays usable under a covering view: messages with their buttons,
  // the live region, and dialogs, which open over the view and shut out the
  // rest by themselves.
  const KEPT = "dialog, #toasts, #announce, .sprite, script, template";

  // The focus a view returns to; an opener that has since gone, or hides,
  // gives way to `fallback` (a function giving an element).
  function focusBack(opener, fallback) {
    const usable = (el) => el?.isConnected && !el.closest("[inert], [hidden]") && el.getClientRects().length > 0;
    const target = usable(opener) ? opener : fallback?.();
    target?.focus({ preventScroll: !usable(opener) });
  }

  const covers = []; // [{ view, opener, made }] innermost last

  // Makes everything beside `view` inert until uncover(view); returns the
  // element that had the focus (the opener).
  function cover(view, opener = document.activeElement) {
    if (covers.some((c) => c.view === view)) return covers.find((c) => c.view === view).opener;
    const made = [];
    for (const el of document.body.children) {
      if (el === view || el.matches(KEPT) || el.inert) continue;
      el.inert = true;
      made.push(el);
    }
    covers.push({ view, opener, made });
    return opener;
  }

  // Undoes cover(view) and gives the focus back to its opener (or to what
  // `fallback` gives); `focus: false` leaves the focus where it is.
  function uncover(view, { focus = true, fallback = null } = {}) {
    const at = covers.findIndex((c) => c.view === view);
    if (at < 0) return;
    const [{ opener, made }] = covers.splice(at, 1);
    for (const el of made) el.inert = false;
    if (focus) focusBack(opener, fallback);
  }

  // Opens a modal dialog (the engine makes the rest inert) and gives the
  // focus back to its opener when it closes, however it closes.
  function showModal(dialog, { opener = document.activeElement, fallback = null } = {}) {
    dialog.addEventListener("close", () => focusBack(opener, fallback), { once: true });
    dialog.showModal();
  }

  PL.overlay = { cover, uncover, showModal, focusBack };
})();
