// The text recognised in pictures: "Herkende tekst kopiëren" and "Herkende
// tekst tonen…" in a picture's menu, and the setting that switches reading it off
// (Pagelark.ocr). The native side reads the text in the background; a
// screenshot whose text is not read yet, or has none, says so.
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, toast, showError } = PL.dom;
  const { state } = PL;
  const bridge = window.pagelark;

  function noText(answer) {
    if (answer?.pending) return "De tekst in deze afbeelding wordt nog herkend. Probeer het zo opnieuw.";
    return "In deze afbeelding is geen tekst herkend.";
  }

  async function copyText(image) {
    const answer = await bridge.call("image:copyText", image);
    if (answer?.ok) return toast("Herkende tekst gekopieerd.");
    toast(noText(await bridge.call("image:text", image)), { kind: "error" });
  }

  // Over another modal dialog (the viewer) a message at the bottom of the
  // window would be hidden, so `always` says there that there is no text.
  async function showText(image, { always = false } = {}) {
    const answer = await bridge.call("image:text", image);
    const found = typeof answer?.text === "string" && answer.text !== "";
    if (!found && !always) return toast(noText(answer), { kind: "error" });
    const dialog = $("#image-text");
    $("#image-text-body").textContent = found ? answer.text : noText(answer);
    const copy = $("#image-text-copy");
    copy.hidden = !found;
    copy.dataset.image = image;
    PL.overlay.showModal(dialog);
  }

  $("#image-text-copy").addEventListener("click", (event) => {
    copyText(event.currentTarget.dataset.image).catch(showError);
  });

  $("#image-menu").addEventListener("click", (event) => {
    const item = event.target.closest("[data-image]");
    const action = item?.dataset.image;
    if (action !== "copy-text" && action !== "show-text") return;
    const image = PL.menus.imageMenuChapter()?.image;
    if (!image) return;
    (action === "copy-text" ? copyText(image) : showText(image)).catch(showError);
  });

  $("#image-text").addEventListener("click", (event) => {
    if (event.target.closest("[data-close]")) $("#image-text").close();
  });

  // The box shows the setting the native side answered; absent means on.
  const box = $("#recognize-text");
  function showSetting() {
    box.checked = state.settings?.recognizeText !== false;
  }
  box.addEventListener("change", async () => {
    try {
      const settings = await bridge.call("settings:set", { recognizeText: box.checked });
      if (settings && typeof settings === "object") state.settings = settings;
    } catch (error) {
      showError(error);
    }
    showSetting();
  });

  PL.ocr = { copyText, showText, showSetting };
})();
