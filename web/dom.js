// Shared by every part of the page: element lookup and the messages at the
// bottom of the window (Pagelark.dom).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { messageOf } = PL.messages;

  const $ = (selector, root = document) => root.querySelector(selector);
  const $$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));

  // Shows a message for `seconds` (longer while the pointer rests on it); at
  // most three stay. Each action ({ label, run }) adds a button that closes
  // the message and runs it.
  function toast(message, { kind = "info", action = null, actions = action ? [action] : [], seconds = 4 } = {}) {
    const box = $("#toasts");
    const item = document.createElement("div");
    item.className = `toast ${kind}`;
    item.setAttribute("role", kind === "error" ? "alert" : "status");
    const text = document.createElement("span");
    text.textContent = message;
    item.append(text);
    let timer = null;
    const close = () => {
      clearTimeout(timer);
      item.remove();
    };
    for (const { label, run } of actions) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = label;
      button.addEventListener("click", () => {
        close();
        run();
      });
      item.append(button);
    }
    const dismiss = document.createElement("button");
    dismiss.type = "button";
    dismiss.className = "dismiss";
    dismiss.setAttribute("aria-label", "Melding sluiten");
    dismiss.innerHTML = '<svg aria-hidden="true"><use href="#i-close"/></svg>';
    dismiss.addEventListener("click", close);
    item.append(dismiss);
    box.append(item);
    while (box.children.length > 3) box.firstElementChild.remove();
    timer = setTimeout(close, seconds * 1000);
    item.addEventListener("mouseenter", () => clearTimeout(timer));
    item.addEventListener("mouseleave", () => {
      clearTimeout(timer);
      timer = setTimeout(close, 2000);
    });
    return { close, element: item };
  }

  // A file path as text that wraps at its folder separators ("/"), not in
  // the middle of a folder's name; only a name wider than the line breaks.
  function pathText(path, className = "path") {
    const span = document.createElement("span");
    span.className = className;
    const parts = String(path ?? "").split(/(?<=\/)/);
    parts.forEach((part, i) => {
      if (i) span.append(document.createElement("wbr"));
      span.append(part);
    });
    return span;
  }

  function showError(error) {
    toast(messageOf(error), { kind: "error", seconds: 7 });
  }

  // Tells screen readers what changed where nothing visible says it, through
  // the page's polite live region. The text is set anew in a later frame so
  // that the same words twice are read twice.
  function announce(text) {
    const region = $("#announce");
    region.textContent = "";
    requestAnimationFrame(() => { region.textContent = text; });
  }

  PL.dom = { $, $$, toast, showError, pathText, announce };
})();
