// The pop-up menus: the two menus of the top bar and the image menu of a
// screenshot. One or none is open; arrow keys walk through it, Tab or a
// click elsewhere closes it (Pagelark.menus).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, $$, toast, showError } = PL.dom;
  const { chapterById } = PL.model;
  const { chaptersEl, chapterOf } = PL.render;
  const bridge = window.pagelark;

  const openMenus = new Set();

  // A tooltip would cover the menu its element opens: while the menu is
  // open, the element keeps its tooltip text aside.
  function holdTooltip(el) {
    if (!el?.title) return;
    el.dataset.tooltip = el.title;
    el.removeAttribute("title");
  }

  function restoreTooltip(el) {
    if (!el?.dataset.tooltip) return;
    el.title = el.dataset.tooltip;
    delete el.dataset.tooltip;
  }

  const openers = new Map(); // menu -> the element that opened it

  function toggleMenu(button, menu) {
    const open = menu.hidden;
    closeMenus();
    if (!open) return;
    menu.hidden = false;
    button.setAttribute("aria-expanded", "true");
    holdTooltip(button);
    openMenus.add(menu);
    openers.set(menu, button);
    menu.querySelector("button:not([disabled])")?.focus();
  }

  function closeMenus({ refocus = false } = {}) {
    for (const menu of openMenus) {
      menu.hidden = true;
      const opener = openers.get(menu);
      if (opener?.hasAttribute("aria-expanded")) opener.setAttribute("aria-expanded", "false");
      restoreTooltip(opener);
      if (refocus) opener?.focus();
    }
    openMenus.clear();
    openers.clear();
  }

  // ---- image menu ----

  let imageMenuFor = null;
  chaptersEl.addEventListener("contextmenu", (event) => {
    const shot = event.target.closest(".shot");
    if (!shot) return;
    event.preventDefault();
    closeMenus();
    imageMenuFor = chapterOf(shot);
    const menu = $("#image-menu");
    menu.hidden = false;
    holdTooltip(shot);
    openers.set(menu, shot);
    const box = shot.getBoundingClientRect();
    const x = event.clientX || box.left + 12;
    const y = event.clientY || box.top + 12;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    menu.style.left = `${Math.max(4, Math.min(x, innerWidth - width - 4))}px`;
    menu.style.top = `${Math.max(4, Math.min(y, innerHeight - height - 4))}px`;
    openMenus.add(menu);
    menu.querySelector("button").focus();
  });
  $("#image-menu").addEventListener("click", async (event) => {
    const item = event.target.closest("[data-image]");
    if (!item) return;
    const chapter = chapterById(imageMenuFor);
    closeMenus({ refocus: true });
    if (!chapter?.image) return;
    try {
      if (item.dataset.image === "open") {
        await bridge.call("image:open", chapter.image);
      } else if (item.dataset.image === "copy") {
        const answer = await bridge.call("image:copy", chapter.image);
        if (answer?.ok) toast("Afbeelding gekopieerd.");
        else toast("De afbeelding kan niet worden gekopieerd.", { kind: "error" });
      }
    } catch (error) {
      showError(error);
    }
  });

  // ---- top bar menus ----

  for (const [buttonId, menuId] of [["export-button", "export-menu"], ["more-button", "more-menu"]]) {
    const button = document.getElementById(buttonId);
    const menu = document.getElementById(menuId);
    button.addEventListener("click", (event) => {
      event.stopPropagation();
      toggleMenu(button, menu);
    });
  }

  document.addEventListener("click", (event) => {
    for (const menu of openMenus) if (menu.contains(event.target)) return;
    closeMenus();
  });

  // Arrow keys walk through an open menu. Registered before the page's other
  // keys, which leave a key alone once it is handled here.
  document.addEventListener("keydown", (event) => {
    const menu = Array.from(openMenus).find((m) => m.contains(document.activeElement));
    if (!menu) return;
    const items = $$("button:not([disabled])", menu);
    const step = PL.keymap.menuStep(event.key, items.indexOf(document.activeElement), items.length);
    if (!step) return;
    if (step.close) {
      closeMenus();
      return;
    }
    event.preventDefault();
    items[step.focus]?.focus();
  });

  $("#more-menu").addEventListener("click", (event) => {
    const item = event.target.closest("[data-action]");
    if (!item) return;
    // What the item opens gives the focus back to the menu's button.
    closeMenus({ refocus: true });
    if (item.dataset.action === "new") PL.commands.askNewDocument();
    else if (item.dataset.action === "archive") PL.archive.open();
    else if (item.dataset.action === "settings") PL.commands.openSettings();
    else if (item.dataset.action === "screenshot") PL.commands.takeScreenshot();
  });

  PL.menus = { closeMenus, anyOpen: () => openMenus.size > 0, imageMenuChapter: () => chapterById(imageMenuFor) };
})();
