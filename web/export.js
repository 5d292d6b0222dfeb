// Export of the chapters (all, or the selected ones) as Markdown zip, as a
// note for Obsidian or Joplin (Markdown with front matter), PDF or
// clipboard copy; one export runs at a time (Pagelark.exporter). While the
// native side makes a PDF it sends "export:progress" events from 0 to 1;
// the bar at the top of the window appears once an export has run for a
// second and goes at 1 or when the export ends.
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, toast, showError } = PL.dom;
  const { state } = PL;
  const bridge = window.pagelark;

  const EXPORTS = {
    markdown: "export:markdown",
    vault: "export:vault",
    pdf: "export:pdf",
    copy: "export:copy",
  };

  function exportPayload() {
    const title = PL.title.current();
    return {
      title,
      fileBase: PL.notes.fileBase(title, state.created),
      created: state.created,
      chapters: PL.model.records(PL.chapterList.forExport(state.chapters, state.selected)),
    };
  }

  // The export menu names what an export takes.
  function updateScope() {
    const count = PL.chapterList.selectedCount(state.chapters, state.selected);
    $("#export-scope").textContent = PL.messages.exportScope(count);
    document.body.classList.toggle("has-selection", count > 0);
  }

  // A stored export can be opened, or shown in its folder, from its message.
  function fileActions(answer) {
    if (typeof answer?.file !== "string" || !answer.file) return { seconds: 6 };
    const ask = (method) => () => bridge.call(method, answer.file).catch(showError);
    return {
      seconds: 10,
      actions: [{ label: "Openen", run: ask("export:open") }, { label: "Map tonen", run: ask("export:show") }],
    };
  }

  const progressBar = $("#export-progress");
  const SHOW_PROGRESS_AFTER_MS = 1000;
  let progressTimer = null;

  function endProgress() {
    clearTimeout(progressTimer);
    progressTimer = null;
    progressBar.hidden = true;
    progressBar.value = 0;
  }

  function onProgress(fraction) {
    const value = Number(fraction);
    if (!Number.isFinite(value)) return;
    if (value >= 1) {
      endProgress();
      return;
    }
    progressBar.value = Math.max(0, value);
    progressBar.setAttribute("aria-valuetext", `${Math.round(progressBar.value * 100)} procent`);
    if (progressBar.hidden && progressTimer === null) {
      progressTimer = setTimeout(() => {
        progressTimer = null;
        progressBar.hidden = false;
      }, SHOW_PROGRESS_AFTER_MS);
    }
  }

  async function runExport(kind) {
    if (state.exporting || !EXPORTS[kind]) return;
    state.exporting = true;
    document.body.classList.add("busy");
    try {
      const answer = await bridge.call(EXPORTS[kind], exportPayload());
      if (answer?.ok === true) toast(PL.messages.exportDone(kind, answer), kind === "copy" ? {} : fileActions(answer));
    } catch (error) {
      showError(error);
    } finally {
      state.exporting = false;
      document.body.classList.remove("busy");
      endProgress();
    }
  }

  $("#export-menu").addEventListener("click", (event) => {
    const item = event.target.closest("[data-export]");
    if (!item) return;
    PL.menus.closeMenus({ refocus: true });
    runExport(item.dataset.export);
  });

  bridge.on("export:progress", onProgress);

  PL.exporter = { updateScope, fileActions };
  updateScope();
})();
