// The settings dialog's "Browserkoppeling" section: per installed browser
// whether the page behind a screenshot can be found, what to do about it,
// the two setup buttons and the opt-in for the accessibility fallback.
// It fills itself in each time the settings dialog opens.
(() => {
  "use strict";
  const PL = window.Pagelark;
  const { $, toast, showError } = PL.dom;
  const bridge = window.pagelark;

  const STATE_LABELS = {
    connected: "verbonden",
    extensionMissing: "extensie ontbreekt of staat uit",
    manifestMissing: "koppeling ontbreekt",
    hostMissing: "hulpprogramma ontbreekt",
    notRunning: "niet gestart",
  };

  const dialog = $("#settings");
  const section = document.createElement("section");
  section.id = "browser-link";
  section.className = "browser-link";
  section.setAttribute("aria-labelledby", "browser-link-title");
  section.innerHTML = `
    <h3 id="browser-link-title">Browserkoppeling</h3>
    <p class="hint">Pagelark bewaart bij elke schermafbeelding de pagina die de browser toonde, via een kleine extensie.</p>
    <ul class="browser-list" aria-live="polite"></ul>
    <div class="panel-actions">
      <button type="button" id="browser-link-install">Koppeling installeren</button>
      <button type="button" id="browser-link-extension" class="quiet">Extensiemap openen</button>
    </div>
    <label class="check"><input type="checkbox" id="accessibility-lookup"> <span>Ook via toegankelijkheid zoeken als de extensie niet antwoordt</span></label>
    <p class="hint">Browsers moeten daarvoor opnieuw starten en worden er iets trager van.</p>`;
  dialog.querySelector(".facts").before(section);
  const list = section.querySelector(".browser-list");
  const box = section.querySelector("#accessibility-lookup");

  function show(status) {
    list.replaceChildren();
    const browsers = Array.isArray(status?.browsers) ? status.browsers : [];
    if (browsers.length === 0) {
      const item = document.createElement("li");
      item.textContent = "Geen ondersteunde browser gevonden.";
      list.append(item);
    }
    for (const browser of browsers) {
      const item = document.createElement("li");
      item.dataset.browser = String(browser.id ?? "");
      item.dataset.state = String(browser.state ?? "");
      const name = document.createElement("strong");
      name.textContent = `${browser.name}: ${STATE_LABELS[browser.state] ?? browser.state}`;
      const advice = document.createElement("span");
      advice.textContent = String(browser.advice ?? "");
      item.append(name, " ", advice);
      list.append(item);
    }
    box.checked = Boolean(status?.accessibilityLookup);
  }

  async function refresh() {
    try {
      show(await bridge.call("browser:status"));
    } catch (error) {
      showError(error);
    }
  }

  new MutationObserver(() => {
    if (dialog.open) refresh();
  }).observe(dialog, { attributes: true, attributeFilter: ["open"] });

  section.querySelector("#browser-link-install").addEventListener("click", async () => {
    try {
      const status = await bridge.call("browser:install");
      show(status);
      const failed = status?.installed?.failed ?? [];
      if (failed.length) toast(`De koppeling is niet geïnstalleerd voor ${failed.map((f) => f.browser).join(", ")}: ${failed[0].error}`, { kind: "error" });
      else toast("Koppeling geïnstalleerd. Start de browsers opnieuw.");
    } catch (error) {
      showError(error);
    }
  });

  section.querySelector("#browser-link-extension").addEventListener("click", () => {
    bridge.call("browser:extension").catch(showError);
  });

  // The box shows the setting the native side answered, whatever was clicked.
  box.addEventListener("change", async () => {
    try {
      const settings = await bridge.call("settings:set", { accessibilityLookup: box.checked });
      if (settings && typeof settings === "object") PL.state.settings = settings;
    } catch (error) {
      showError(error);
    }
    box.checked = Boolean(PL.state?.settings?.accessibilityLookup);
  });
})();
