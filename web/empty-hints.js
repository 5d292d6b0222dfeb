// What the empty window tells a new user: which folders Pagelark follows
// for screenshots and, while no browser is linked, that screenshots get no
// source yet, with the way to the settings (Pagelark.emptyHints).
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, pathText } = PL.dom;
  const { state } = PL;
  const bridge = window.pagelark;

  // The folders followed, from the desktop settings when the native side
  // has them, else the one folder it named at the start.
  async function followedFolders() {
    try {
      const status = await bridge.call("desktop:status");
      if (Array.isArray(status?.folders)) {
        return status.folders.flatMap((f) => {
          if (f?.state === "watched" && typeof f.path === "string") return [f.path];
          if (f?.state === "missing" && typeof f.standIn === "string" && f.standIn) return [f.standIn];
          return [];
        });
      }
    } catch {
      // A native side without desktop settings.
    }
    return state.screenshotDir && !state.screenshotDirRefusal ? [state.screenshotDir] : [];
  }

  // Whether some browser tells Pagelark its pages; null when the native
  // side cannot say.
  async function browserLinked() {
    try {
      const status = await bridge.call("browser:status");
      if (!Array.isArray(status?.browsers)) return null;
      return status.browsers.some((b) => b?.state === "connected");
    } catch {
      return null;
    }
  }

  let asking = null;
  async function refresh() {
    if ($("#empty").hidden || asking) return asking;
    asking = (async () => {
      const [folders, linked] = await Promise.all([followedFolders(), browserLinked()]);
      const box = $("#empty-folders");
      box.replaceChildren();
      if (folders.length) {
        box.append(folders.length === 1 ? "Pagelark volgt deze map met schermafbeeldingen:" : "Pagelark volgt deze mappen met schermafbeeldingen:");
        for (const folder of folders) box.append(pathText(folder));
      }
      box.hidden = folders.length === 0;
      $("#empty-link").hidden = linked !== false;
    })().finally(() => {
      asking = null;
    });
    return asking;
  }

  $("#empty-link-settings").addEventListener("click", () => {
    PL.commands.openSettings();
    // After the dialog has put the focus on its first control.
    requestAnimationFrame(() => document.getElementById("browser-link")?.scrollIntoView({ block: "start" }));
  });

  // A browser started or linked meanwhile shows when the user comes back.
  window.addEventListener("focus", () => refresh());

  PL.emptyHints = { refresh };
})();
