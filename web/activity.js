// Whether the user is working in the window, for what arrives from outside:
// a new screenshot may put the caret in its chapter and bring it into view
// only while the user is not (Pagelark.activity).
(() => {
  "use strict";
  const PL = window.Pagelark;

  // A click, key, touch or turn of the wheel this recently counts as work,
  // also when nothing in the window holds the keyboard any more.
  const RECENT_MS = 10_000;
  let lastInput = -Infinity;
  for (const type of ["pointerdown", "keydown", "wheel", "touchstart"]) {
    window.addEventListener(type, () => {
      lastInput = performance.now();
    }, { capture: true, passive: true });
  }

  // The user works in the window while they used it a moment ago, while a
  // dialog, menu, panel or the archive is open, or while the window is in
  // front and something in it holds the keyboard (a text, the title, a
  // field; a button of the bar does not count: it is where the window's
  // focus rests).
  function working() {
    if (performance.now() - lastInput < RECENT_MS) return true;
    if (document.querySelector("dialog[open]") || PL.menus?.anyOpen() || !document.getElementById("voice-panel").hidden
      || document.body.classList.contains("archive-open")) return true;
    if (!document.hasFocus()) return false;
    const active = document.activeElement;
    return Boolean(active && active !== document.body && !active.matches("header.bar button:not([role=menuitem])"));
  }

  // Whether the user has clicked, typed or scrolled since `time` (a
  // performance.now() value).
  const usedSince = (time) => lastInput >= time;

  PL.activity = { working, usedSince };
})();
