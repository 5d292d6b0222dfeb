// The desktop side of the settings dialog: the folders watched for
// screenshots (one added through the folder chooser, one removed), starting
// at login, and, where the desktop keeps hot keys to itself, how to bind one
// (Pagelark.desktopSettings).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, showError } = PL.dom;
  const bridge = window.pagelark;
  const section = $("#desktop-settings");

  const stateText = {
    watched: "wordt gevolgd",
    missing: "bestaat nog niet; Pagelark kijkt zodra hij er is",
    unwatchable: "kan niet worden gevolgd",
  };

  function folderItem(folder, removable) {
    const item = document.createElement("li");
    item.className = "folder " + folder.state;
    const path = PL.dom.pathText(folder.path);
    const note = document.createElement("span");
    note.className = "state";
    note.textContent = stateText[folder.state] ?? folder.state;
    if (folder.state === "missing" && folder.standIn) note.textContent += `; tot dan: ${folder.standIn}`;
    item.append(path, note);
    if (removable) {
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "quiet small";
      remove.textContent = "Niet meer volgen";
      // The name starts with the visible words, for voice control.
      remove.setAttribute("aria-label", `Niet meer volgen (${folder.path})`);
      remove.addEventListener("click", () => change("desktop:removeFolder", folder.path));
      item.append(remove);
    }
    return item;
  }

  function show(status) {
    if (!status || !Array.isArray(status.folders)) return;
    $("#screenshot-folders").replaceChildren(...status.folders.map((f) => folderItem(f, status.chosen)));
    const login = $("#start-at-login");
    login.checked = Boolean(status.startAtLogin);
    login.closest("label").hidden = !status.startAtLoginOffered;
    const note = $("#hot-key-note");
    note.textContent = status.hotKeyNote || "";
    note.hidden = !status.hotKeyNote;
    const shortcut = $("#gnome-shortcut");
    shortcut.closest("label").hidden = !status.gnomeShortcutOffered;
    shortcut.checked = Boolean(status.gnomeShortcut);
    $("#gnome-shortcut-key").textContent = status.gnomeShortcut ? `(${status.gnomeShortcut})` : "";
    $("#wayland-note").hidden = !status.wayland;
    // The list replaces the single folder the dialog names by itself, unless
    // that folder is refused: the reason shown for it needs the folder named.
    const single = $("#screenshot-dir");
    single.hidden = $("#screenshot-dir-note").hidden;
    if (single.previousElementSibling) single.previousElementSibling.hidden = single.hidden;
    section.hidden = false;
  }

  async function change(method, ...args) {
    try {
      show(await bridge.call(method, ...args));
    } catch (error) {
      showError(error);
      refresh();
    }
  }

  async function refresh() {
    try {
      show(await bridge.call("desktop:status"));
    } catch {
      // A native side without these settings: the dialog stays as it was.
    }
  }

  $("#add-folder").addEventListener("click", () => change("desktop:addFolder"));
  $("#start-at-login").addEventListener("change", (event) => change("desktop:startAtLogin", event.target.checked));
  $("#gnome-shortcut").addEventListener("change", (event) => change("desktop:gnomeShortcut", event.target.checked));

  const openSettings = PL.commands.openSettings;
  PL.commands.openSettings = (...args) => {
    const shown = openSettings(...args);
    refresh();
    return shown;
  };
  PL.desktopSettings = { refresh };
})();
