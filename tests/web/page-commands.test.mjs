// The note window's commands: export, title, new document, voice notes, settings.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, transfer, chapter, CREATED, PNG_BASE64 } from "./harness.mjs";

const withPage = pageSuite();

test("the export payload holds the title, a safe name and the chosen chapters", async () => {
  const doc = {
    created: CREATED,
    chapters: [
      chapter("a", { html: "<p>Een</p>", md: "Een", image: "shot-1.png", url: "https://example.org", pageTitle: "Voorbeeld" }),
      chapter("b", { html: "<p>Twee</p>", md: "Twee" }),
      chapter("c", { html: "<p>Drie</p>", md: "Drie", image: "shot-3.jpg" }),
    ],
  };
  const cases = [
    { kind: "Markdown (zip)", method: "export:markdown", select: [], title: null,
      expect: { title: "Notities 16 december 2026 om 09:30", fileBase: "notities-2026-12-16", ids: ["a", "b", "c"] },
      toast: "Bewaard als “notities.zip” in de map test." },
    { kind: "Exporteren voor Obsidian/Joplin", method: "export:vault", select: ["a"], title: "Reis naar Gent",
      expect: { title: "Reis naar Gent", fileBase: "reis-naar-gent-2026-12-16", ids: ["a"] },
      toast: "Bewaard als “notities.zip” in de map test." },
    { kind: "PDF", method: "export:pdf", select: ["c", "a"], title: "Reis naar Gent",
      expect: { title: "Reis naar Gent", fileBase: "reis-naar-gent-2026-12-16", ids: ["a", "c"] },
      toast: "Bewaard als “notities.pdf” in de map test." },
    { kind: "Kopiëren", method: "export:copy", select: ["b"], title: null,
      expect: { title: "Notities 16 december 2026 om 09:30", fileBase: "notities-2026-12-16", ids: ["b"] },
      toast: "Gekopieerd naar het klembord." },
  ];
  for (const c of cases) {
    await withPage({ doc }, async (p) => {
      if (c.title) {
        await p.page.getByRole("textbox", { name: "Titel van het document" }).fill(c.title);
      }
      for (const id of c.select) {
        await p.page.locator(`.chapter[data-id="${id}"]`).hover();
        await p.page.locator(`.chapter[data-id="${id}"]`).getByRole("checkbox", { name: "Selecteren voor export" }).check();
      }
      await p.page.getByRole("button", { name: "Exporteren" }).click();
      await p.page.getByRole("menuitem", { name: c.kind }).click();
      await p.waitForCalls(c.method, 1);
      const [call] = await p.calls(c.method);
      assert.equal(call.args.length, 1);
      const payload = call.args[0];
      assert.deepEqual(Object.keys(payload).sort(), ["chapters", "created", "fileBase", "title"]);
      assert.equal(payload.created, CREATED);
      assert.equal(payload.title, c.expect.title);
      assert.equal(payload.fileBase, c.expect.fileBase);
      assert.deepEqual(payload.chapters, doc.chapters.filter((x) => c.expect.ids.includes(x.id)));
      await p.page.getByText(c.toast).waitFor();
    });
  }
});

const savedTitles = (p) => p.page.evaluate(() =>
  window.__fake.calls.filter((c) => c.method === "doc:save").map((c) => c.args[1]));

test("an edited title is saved with its document and shown again from there", async () => {
  await withPage({ doc: { created: CREATED, chapters: [] } }, async (p) => {
    const title = p.page.getByRole("textbox", { name: "Titel van het document" });
    assert.equal(await title.inputValue(), "Notities 16 december 2026 om 09:30");
    await title.fill("Onderzoek");
    await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.method === "doc:save" && c.args[1] === "Onderzoek"));
    await title.fill("");
    await title.blur();
    assert.equal(await title.inputValue(), "Notities 16 december 2026 om 09:30");
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c.method === "doc:save").at(-1)?.args[1] === "");
  });
  await withPage({ doc: { created: CREATED, chapters: [] }, answers: { "doc:title": "Onderzoek" } }, async (p) => {
    const title = p.page.getByRole("textbox", { name: "Titel van het document" });
    await p.page.waitForFunction(() => document.querySelector("#title").value === "Onderzoek");
    assert.deepEqual(await savedTitles(p), [], "a title read from disk is not written back");
    await title.focus();
  });
});

test("a title an older page kept in page storage is saved with the document once", async () => {
  await withPage({ doc: { created: CREATED, chapters: [] } }, async (p) => {
    await p.page.evaluate((created) => localStorage.setItem(`pagelark.title.${created}`, "Oud onderzoek"), CREATED);
    await p.page.reload();
    await p.page.waitForSelector("body.ready");
    await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.method === "doc:save" && c.args[1] === "Oud onderzoek"));
    assert.equal(await p.page.locator("#title").inputValue(), "Oud onderzoek");
  });
});

test("a cancelled export shows nothing and a failed one its message", async () => {
  const cases = [
    { answer: { ok: false }, shown: null },
    { answer: { __error: "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard." },
      shown: "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard." },
  ];
  for (const c of cases) {
    const doc = { created: CREATED, chapters: [chapter("a", { md: "x", html: "<p>x</p>" })] };
    await withPage({ doc, answers: { "export:pdf": c.answer } }, async (p) => {
      await p.page.getByRole("button", { name: "Exporteren" }).click();
      await p.page.getByRole("menuitem", { name: "PDF" }).click();
      await p.waitForCalls("export:pdf", 1);
      if (c.shown) await p.page.getByRole("alert").filter({ hasText: c.shown }).waitFor();
      else {
        await p.page.waitForFunction(() => !document.body.classList.contains("busy"));
        assert.equal(await p.page.locator(".toast").count(), 0);
      }
    });
  }
});

test("a new document is started after confirmation, once the old one is saved", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { md: "x", html: "<p>x</p>" })] };
  const fresh = { created: new Date(2026, 11, 17, 8).getTime(), chapters: [] };
  await withPage({ doc, answers: { "doc:new": fresh } }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.page.getByRole("button", { name: "Annuleren" }).click();
    assert.deepEqual(await p.calls("doc:new"), []);

    await p.page.locator(".chapter .text").click();
    await p.page.keyboard.type("y");
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.page.getByRole("dialog").getByRole("button", { name: "Nieuw document" }).click();
    await p.waitForCalls("doc:new", 1);
    const methods = (await p.calls()).map((c) => c.method).filter((m) => m === "doc:save" || m === "doc:new");
    assert.deepEqual(methods.slice(0, 2), ["doc:save", "doc:new"], "unsaved text is saved before the switch");
    // The caret waits in a first, empty chapter: what is typed next goes
    // there, not into the title.
    await p.page.getByText("Nieuw document begonnen.", { exact: false }).waitFor();
    await p.page.keyboard.type("Eerste regel");
    await p.page.waitForFunction((created) => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].created === created && c.args[0].chapters[0]?.md === "Eerste regel"), fresh.created);
    assert.equal(await p.page.locator(".chapter").count(), 1);
    assert.equal(await p.page.getByRole("textbox", { name: "Titel van het document" }).inputValue(),
      "Notities 17 december 2026 om 08:00");
  });
});

test("what is typed while a new document is being started goes into it, not into the old one", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { md: "Oud", html: "<p>Oud</p>" })] };
  const fresh = { created: new Date(2026, 11, 17, 8).getTime(), chapters: [] };
  await withPage({ doc, answers: { "doc:new": fresh }, deferred: ["doc:new"] }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.page.getByRole("dialog").getByRole("button", { name: "Nieuw document" }).click();
    await p.page.waitForFunction(() => window.__fake.heldOpen("doc:new").length === 1);
    await p.page.keyboard.type("Eerste woorden");
    await p.page.evaluate(() => window.__fake.release(window.__fake.heldOpen("doc:new")[0].index));
    await p.page.waitForFunction((created) => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].created === created && c.args[0].chapters[0]?.md === "Eerste woorden"), fresh.created);
    const old = (await p.calls("doc:save")).filter((c) => c.args[0].created === CREATED).map((c) => c.args[0].chapters[0].md);
    assert.ok(old.every((md) => md === "Oud"), `the old document kept its text: ${old}`);
  });
});

test("a screenshot that arrives while a new document starts joins the new one; no save carries the old one", async () => {
  const doc = { created: CREATED, chapters: [] };
  const fresh = { created: new Date(2026, 11, 17, 8).getTime(), chapters: [] };
  await withPage({ doc, answers: { "doc:new": fresh }, deferred: ["doc:new"] }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.waitForCalls("doc:new", 1);
    await p.emit("shot:new", { image: "shot-A.png", url: null, pageTitle: null });
    await p.page.waitForTimeout(600);
    assert.deepEqual(await p.calls("doc:save"), [], "nothing is saved while the switch is on its way");
    await p.page.evaluate(() => window.__fake.release(window.__fake.heldOpen("doc:new")[0].index));
    await p.waitForCalls("doc:save", 1);
    // The native side announces the screenshot again after "doc:new".
    await p.emit("shot:new", { image: "shot-A.png", url: null, pageTitle: null });
    await p.page.waitForTimeout(600);
    const saves = (await p.calls("doc:save")).map((c) => c.args[0]);
    assert.ok(saves.every((d) => d.created === fresh.created), "every save carries the new document");
    assert.deepEqual(saves.at(-1).chapters.map((c) => c.image), ["shot-A.png"]);
    assert.equal(await p.page.locator(".chapter").count(), 1);
  });
});

test("a document without content is replaced without asking", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p> </p>", md: " " })] };
  await withPage({ doc }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.waitForCalls("doc:new", 1);
    assert.equal(await p.page.getByRole("dialog").count(), 0);
  });
});

test("the voice button follows the transcription status", async () => {
  const cases = [
    // Without a tool the native side sends the advice the panel shows.
    { status: { binary: false, model: false, downloading: false, tool: null,
                toolHelp: "Voor spraaknotities is het programma whisper-cli nodig." },
      shows: "Voor spraaknotities is het programma whisper-cli nodig.", state: "missing" },
    { status: { binary: true, model: false, downloading: false }, shows: "Model downloaden", state: "model" },
    { status: { binary: true, model: false, downloading: true }, shows: "Bezig met downloaden…", state: "model" },
  ];
  for (const c of cases) {
    await withPage({ answers: { "speech:status": c.status } }, async (p) => {
      await p.page.waitForFunction((s) => document.querySelector("#voice").dataset.state === s, c.state);
      await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
      await p.page.getByRole("region", { name: "Spraaknotitie" }).getByText(c.shows).waitFor();
      assert.deepEqual(await p.calls("speech:transcribe"), []);
      await p.page.keyboard.press("Escape");
      assert.ok(await p.page.locator("#voice-panel").isHidden());
      assert.deepEqual(await p.calls("window:hide"), [], "Escape closes the panel first");
    });
  }
});

test("an export that takes more than a second shows its progress until it ends", async () => {
  await withPage({}, async (p) => {
    const bar = p.page.locator("#export-progress");
    const hidden = () => bar.evaluate((e) => e.hidden);
    // A quick export never shows the bar.
    await p.emit("export:progress", 0.5);
    await p.emit("export:progress", 1);
    await p.page.waitForTimeout(1200);
    assert.equal(await hidden(), true);

    await p.emit("export:progress", 0.2);
    assert.equal(await hidden(), true, "not during the first second");
    await p.page.waitForTimeout(1200);
    assert.equal(await hidden(), false);
    await p.emit("export:progress", 0.6);
    assert.equal(await bar.evaluate((e) => e.value), 0.6);
    assert.equal(await bar.getAttribute("aria-valuetext"), "60 procent");
    await p.emit("export:progress", 1);
    assert.equal(await hidden(), true);
  });
});

test("the model download shows its progress and then allows recording", async () => {
  await withPage({ answers: { "speech:status": { binary: true, model: false, downloading: false } }, deferred: ["speech:download"] },
    async (p) => {
      await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
      await p.page.getByRole("button", { name: "Model downloaden" }).click();
      await p.waitForCalls("speech:download", 1);
      await p.emit("speech:progress", 0.25);
      assert.equal(await p.page.locator("#model-progress").evaluate((e) => e.value), 0.25);
      await p.page.evaluate(() => window.__fake.release(window.__fake.heldOpen("speech:download")[0].index, true));
      await p.page.getByText("Het spraakmodel is klaar.").waitFor();
      assert.equal(await p.page.locator("#voice").getAttribute("data-state"), "ready");
    });
});

test("a recording is sent as 16 kHz mono WAV bytes and its text lands at the cursor", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p>Begin</p>", md: "Begin" })] };
  await withPage({ doc, answers: { "speech:status": { binary: true, model: true, downloading: false } } }, async (p) => {
    await p.page.locator(".chapter .text").click();
    await p.page.keyboard.press("End");
    await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
    await p.page.getByRole("timer").waitFor();
    await p.page.waitForFunction(() => document.querySelector("#rec-time").textContent !== "0:00");
    await p.page.getByRole("button", { name: "Stoppen en omzetten", exact: true }).click();
    await p.waitForCalls("speech:transcribe", 1);
    const [call] = await p.calls("speech:transcribe");
    const bytes = call.args[0];
    assert.ok(Array.isArray(bytes) && bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255));
    const u8 = Uint8Array.from(bytes);
    const view = new DataView(u8.buffer);
    const text = (o) => String.fromCharCode(...u8.slice(o, o + 4));
    assert.deepEqual([text(0), text(8), view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true),
      view.getUint16(34, true)], ["RIFF", "WAVE", 1, 1, 16000, 16]);
    assert.ok(view.getUint32(40, true) >= 16000 * 2 * 0.5, "about a second of audio");
    await p.page.keyboard.press("Escape");
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].chapters[0].md === "Begin gesproken tekst"));
  });
});

test("a recording can be cancelled without sending anything", async () => {
  await withPage({ answers: { "speech:status": { binary: true, model: true, downloading: false } } }, async (p) => {
    await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
    await p.page.getByRole("timer").waitFor();
    await p.page.keyboard.press("Escape");
    assert.ok(await p.page.locator("#voice-panel").isHidden());
    assert.deepEqual(await p.calls("speech:transcribe"), []);
    assert.deepEqual(await p.calls("window:hide"), []);
  });
});

test("a recording that captured nothing is not sent and says so", async () => {
  await withPage({ answers: { "speech:status": { binary: true, model: true, downloading: false } } }, async (p) => {
    // An audio context that never runs (no sound device drives it) hands the
    // recorder no samples at all.
    await p.page.evaluate(() => {
      const Running = window.AudioContext;
      window.AudioContext = class extends Running {
        constructor(...args) {
          super(...args);
          this.suspend();
        }
      };
    });
    await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
    await p.page.getByRole("timer").waitFor();
    await p.page.waitForFunction(() => document.querySelector("#rec-time").textContent !== "0:00");
    await p.page.getByRole("button", { name: "Stoppen en omzetten", exact: true }).click();
    await p.page.getByRole("alert")
      .filter({ hasText: "Er is niets opgenomen. Controleer de microfoon en probeer het opnieuw." }).waitFor();
    assert.ok(await p.page.locator("#voice-panel").isHidden());
    assert.deepEqual(await p.calls("speech:transcribe"), []);
    assert.equal(await p.page.getByText("Er is geen spraak herkend.").count(), 0);
    assert.equal(await p.page.locator("#voice").getAttribute("aria-pressed"), "false");
  });
});

test("settings say why a screenshot folder is not watched", async () => {
  const why = "Deze map ligt in de gegevensmap van Pagelark en wordt daarom niet gevolgd.";
  for (const [init, shown] of [[{}, false], [{ screenshotDirRefusal: why }, true]]) {
    await withPage({ init }, async (p) => {
      await p.page.getByRole("button", { name: "Meer" }).click();
      await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
      const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
      await dialog.getByText("/home/test/Afbeeldingen").waitFor();
      assert.equal(await p.page.locator("#screenshot-dir-note").isVisible(), shown);
      if (shown) assert.equal(await p.page.locator("#screenshot-dir-note").textContent(), why);
    });
  }
});

test("settings change through the bridge and show the folder and version", async () => {
  await withPage({}, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
    const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
    await dialog.getByText("/home/test/Afbeeldingen").waitFor();
    await dialog.getByText("0.5.0-test").waitFor();
    await dialog.getByRole("checkbox", { name: /Originele schermafbeeldingen/ }).check();
    await p.waitForCalls("settings:set", 1);
    assert.deepEqual((await p.calls("settings:set"))[0].args, [{ trashOriginals: true }]);
    await dialog.getByRole("button", { name: "Pagelark afsluiten" }).click();
    await p.waitForCalls("app:quit", 1);
  });
});

test("the browser link section shows each browser's state and sets the link up", async () => {
  const status = (chromium, extra = {}) => ({
    browsers: [
      { id: "chromium", name: "Chromium", state: chromium, advice: chromium === "connected" ? "Bij een schermafbeelding uit deze browser bewaart Pagelark de pagina." : "Klik op \"Koppeling installeren\" en start de browser daarna opnieuw." },
      { id: "firefox", name: "Firefox", state: "extensionMissing", advice: "<b>Installeer</b> de extensie." },
    ],
    accessibilityLookup: false,
    ...extra,
  });
  await withPage({ answers: {
    "browser:status": status("manifestMissing"),
    "browser:install": status("connected", { installed: { written: ["Chromium", "Firefox"], failed: [] } }),
    "browser:extension": { path: "/usr/share/pagelark/extension" },
    "settings:set": { trashOriginals: false, accessibilityLookup: true },
  } }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
    const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
    const section = dialog.getByRole("region", { name: "Browserkoppeling" });
    await section.getByText("Chromium: koppeling ontbreekt").waitFor();
    // The advice is text from another program: shown, never parsed as markup.
    await section.getByText("<b>Installeer</b> de extensie.").waitFor();

    await section.getByRole("button", { name: "Koppeling installeren" }).click();
    await section.getByText("Chromium: verbonden").waitFor();
    await section.getByRole("button", { name: "Extensiemap openen" }).click();
    await p.waitForCalls("browser:extension", 1);

    const box = section.getByRole("checkbox", { name: /toegankelijkheid/ });
    await box.check();
    await p.waitForCalls("settings:set", 1);
    assert.deepEqual((await p.calls("settings:set"))[0].args, [{ accessibilityLookup: true }]);
    assert.equal(await box.isChecked(), true);
  });
});

test("Schermafbeelding maken asks the desktop from the menu and from Ctrl+Shift+S, and says why when it cannot", async () => {
  const unavailable = "Schermafbeelding maken lukt hier niet: je bureaublad biedt geen schermafbeeldingsdienst aan.";
  const cases = [
    { way: "menu", answer: {}, shown: null },
    { way: "key", answer: {}, shown: null },
    { way: "menu", answer: { __error: unavailable }, shown: unavailable },
  ];
  for (const c of cases) {
    const doc = { created: CREATED, chapters: [chapter("a", { md: "x", html: "<p>x</p>" })] };
    await withPage({ doc, answers: { "desktop:takeScreenshot": c.answer } }, async (p) => {
      if (c.way === "menu") {
        await p.page.getByRole("button", { name: "Meer" }).click();
        await p.page.getByRole("menuitem", { name: "Schermafbeelding maken" }).click();
      } else {
        await p.page.locator(".chapter .text").first().click();
        await p.page.keyboard.press("Control+Shift+S");
      }
      await p.waitForCalls("desktop:takeScreenshot", 1);
      if (c.shown) await p.page.getByRole("alert").filter({ hasText: c.shown }).waitFor();
      else assert.equal(await p.page.getByRole("alert").count(), 0, c.way);
    });
  }
});
