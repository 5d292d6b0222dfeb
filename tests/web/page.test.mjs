// The note window in a real browser, against a recorded stand-in for the
// native side.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startServer, openPage, chapter, PNG_BASE64 } from "./harness.mjs";

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const CREATED = new Date(2026, 11, 16, 9, 30).getTime() + 0.25;

async function withPage(options, body) {
  const p = await openPage(browser, server, options);
  try {
    await body(p);
    assert.deepEqual(p.errors.map(String), [], "no uncaught errors in the page");
  } finally {
    await p.close();
  }
}

test("a new screenshot becomes a chapter with its source, is saved and gets the cursor", async () => {
  const cases = [
    { payload: { image: "shot-A.png", url: "https://example.org/pagina", pageTitle: "Voorbeeldpagina" },
      saved: { image: "shot-A.png", url: "https://example.org/pagina", pageTitle: "Voorbeeldpagina" }, source: "Voorbeeldpagina" },
    { payload: { image: "shot-B.jpg", url: null, pageTitle: null }, saved: { image: "shot-B.jpg" }, source: "" },
    { payload: { image: "shot-C.png", url: "https://example.org/zonder-titel", pageTitle: null },
      saved: { image: "shot-C.png", url: "https://example.org/zonder-titel" }, source: "example.org" },
  ];
  const existing = chapter("old", { html: "<p>Eerder</p>", md: "Eerder" });
  await withPage({ doc: { created: CREATED, chapters: [existing] } }, async (p) => {
    for (const [i, c] of cases.entries()) {
      await p.emit("shot:new", c.payload);
      await p.waitForCalls("doc:save", i + 1);
      const doc = await p.lastSaved();
      assert.equal(doc.created, CREATED);
      assert.equal(doc.chapters.length, i + 2);
      assert.deepEqual(doc.chapters[0], existing);
      const { id, ...rest } = doc.chapters.at(-1);
      assert.deepEqual(rest, { html: "", md: "", ...c.saved });
      const shown = await p.page.evaluate((chapterId) => {
        const el = document.querySelector(`.chapter[data-id="${chapterId}"]`);
        return {
          src: el.querySelector(".shot img").getAttribute("src"),
          source: el.querySelector(".source a").textContent,
          focused: document.activeElement === el.querySelector(".text"),
        };
      }, id);
      assert.deepEqual(shown, { src: `pagelark-image://local/${c.payload.image}`, source: c.source, focused: true });
    }
  });
});

test("events that arrive before the document is loaded are not lost", async () => {
  await withPage({ holdInit: true }, async (p) => {
    await p.emit("shot:new", { image: "shot-X.png", url: null, pageTitle: null });
    await p.page.evaluate(() => window.__fake.releaseInit());
    await p.waitForCalls("doc:save", 1);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.image), ["shot-X.png"]);
  });
});

test("an import error is shown as a message", async () => {
  await withPage({}, async (p) => {
    await p.emit("import:error", { message: "Kies een geldige PNG- of JPEG-afbeelding." });
    await p.page.getByRole("alert").filter({ hasText: "Kies een geldige PNG- of JPEG-afbeelding." }).waitFor();
  });
});

test("typing and formatting save the text as HTML and as Markdown", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("c1")] } }, async (p) => {
    const text = p.page.locator(".chapter .text");
    await text.click();
    await p.page.keyboard.type("Boodschappen ");
    await p.page.keyboard.press("Control+b");
    await p.page.keyboard.type("vandaag");
    await p.page.keyboard.press("Control+b");
    await p.page.keyboard.press("Enter");
    await p.page.getByRole("button", { name: "Opsomming" }).click();
    await p.page.keyboard.type("melk");
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.type("brood");
    await p.page.keyboard.press("Escape"); // hides the window and saves at once
    await p.waitForCalls("window:hide", 1);
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].chapters[0].md.includes("brood")));
    const saved = (await p.lastSaved()).chapters[0];
    assert.equal(saved.id, "c1");
    assert.match(saved.html, /<(b|strong)>vandaag<\/(b|strong)>/);
    assert.match(saved.html, /<ul><li>melk<\/li><li>brood(<br>)?<\/li><\/ul>/);
    assert.equal(saved.md, "Boodschappen **vandaag**\n\n- melk\n- brood");
  });
});

test("at most one save is in flight and the last text is the one saved", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("c1")] } }, async (p) => {
    await p.page.evaluate(() => { window.__fake.holdSaves = true; });
    await p.page.locator(".chapter .text").click();
    await p.page.keyboard.type("eerste");
    await p.waitForCalls("doc:save", 1);
    await p.page.keyboard.type(" tweede");
    await p.page.keyboard.type(" derde");
    // Hiding asks for an immediate save; the page records it before hiding.
    await p.page.keyboard.press("Escape");
    await p.waitForCalls("window:hide", 1);
    assert.equal((await p.calls("doc:save")).length, 1, "the second save waits for the first answer");

    await p.page.evaluate(() => window.__fake.release(0));
    await p.waitForCalls("doc:save", 2);
    assert.equal((await p.lastSaved()).chapters[0].md, "eerste tweede derde");
    await p.page.evaluate(() => window.__fake.release(1));
    await p.page.waitForFunction(() => document.body.dataset.save === "saved");
    assert.equal(await p.page.evaluate(() => window.__fake.maxInFlightSaves), 1);
    assert.equal((await p.calls("doc:save")).length, 2);
  });
});

test("a failed save is shown and the text is saved with the next change", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("c1")] } }, async (p) => {
    await p.page.evaluate(() => { window.__fake.answers["doc:save"] = { __error: "Geen ruimte meer op de schijf." }; });
    await p.page.locator(".chapter .text").click();
    await p.page.keyboard.type("belangrijk");
    await p.page.getByRole("alert").filter({ hasText: "Niet bewaard: Geen ruimte meer op de schijf." }).waitFor();
    await p.page.evaluate(() => { window.__fake.answers["doc:save"] = true; });
    await p.page.keyboard.type("!");
    await p.page.waitForFunction(() => document.body.dataset.save === "saved");
    assert.equal((await p.lastSaved()).chapters[0].md, "belangrijk!");
    assert.ok(await p.page.locator("#save-error").isHidden());
  });
});

// Pastes (or drops) files and text into the first chapter's text.
function transfer(page, kind, { files = [], html = null, text = null, selector = ".chapter .text" }) {
  return page.evaluate(([kind, files, html, text, selector]) => {
    const target = document.querySelector(selector);
    target.focus();
    const data = new DataTransfer();
    for (const f of files) {
      const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], f.name, { type: f.type }));
    }
    if (html !== null) data.setData("text/html", html);
    if (text !== null) data.setData("text/plain", text);
    if (kind === "paste") {
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    } else {
      const box = target.getBoundingClientRect();
      const at = { dataTransfer: data, bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 };
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    }
  }, [kind, files, html, text, selector]);
}

test("pasted and dropped images become chapters through the store", async () => {
  const cases = [
    { kind: "paste", type: "image/png", name: "a.png", ext: "png" },
    { kind: "paste", type: "image/jpeg", name: "b.jpg", ext: "jpg" },
    { kind: "drop", type: "image/png", name: "c.png", ext: "png" },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("c1"), chapter("c2")] } }, async (p) => {
      await transfer(p.page, c.kind, { files: [{ base64: PNG_BASE64, name: c.name, type: c.type }] });
      await p.waitForCalls("doc:save", 1);
      const [paste] = await p.calls("image:paste");
      assert.deepEqual(paste.args, [PNG_BASE64, c.ext], c.kind);
      const ids = (await p.lastSaved()).chapters.map((x) => x.image ?? x.id);
      assert.deepEqual(ids, ["c1", "shot-PASTED.png", "c2"], "the image follows the chapter it was put in");
    });
  }
});

test("a refused image shows the store's message and adds nothing", async () => {
  const cases = [
    { answer: { error: "Kies een geldige PNG- of JPEG-afbeelding." }, type: "image/png", shown: "Kies een geldige PNG- of JPEG-afbeelding.", asked: true },
    { answer: { error: "Onleesbaar bestand" }, type: "image/jpeg", shown: "Onleesbaar bestand", asked: true },
    { answer: { image: "shot-never.gif" }, type: "image/gif", shown: "Kies een geldige PNG- of JPEG-afbeelding.", asked: false },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("c1")] }, answers: { "image:paste": c.answer } }, async (p) => {
      await transfer(p.page, "paste", { files: [{ base64: PNG_BASE64, name: "x", type: c.type }] });
      await p.page.getByRole("alert").filter({ hasText: c.shown }).waitFor();
      assert.equal((await p.calls("image:paste")).length, c.asked ? 1 : 0);
      assert.equal(await p.page.locator(".chapter").count(), 1);
      assert.equal((await p.calls("doc:save")).length, 0);
    });
  }
});

test("foreign HTML never runs and is stored clean", async () => {
  const attacks = [
    '<p>Hallo</p><img src="x" onerror="window.__ran = \'img\'">',
    '<p>Hallo</p><script>window.__ran = "script"</script>',
    '<p>Hallo <a href="javascript:window.__ran=\'link\'">klik</a></p>',
    '<p onmouseover="window.__ran=\'attr\'" style="color:red">Hallo</p><svg><script>window.__ran="svg"</script></svg>',
    '<p>Hallo</p><iframe src="data:text/html,<script>parent.__ran=1</script>"></iframe>',
  ];
  for (const kind of ["paste", "drop", "stored"]) {
    for (const html of attacks) {
      const stored = kind === "stored" ? [chapter("c1", { html, md: "Hallo" })] : [chapter("c1")];
      await withPage({ doc: { created: CREATED, chapters: stored } }, async (p) => {
        if (kind !== "stored") {
          await transfer(p.page, kind, { html, text: "Hallo" });
          await p.page.keyboard.press("Escape");
          await p.waitForCalls("doc:save", 1);
        }
        await p.page.locator(".chapter .text").click({ position: { x: 2, y: 2 } });
        await p.page.locator(".chapter .text").hover();
        const shown = await p.page.evaluate(() => ({
          ran: window.__ran ?? null,
          html: document.querySelector(".chapter .text").innerHTML,
        }));
        assert.equal(shown.ran, null, `${kind}: ${html}`);
        assert.match(shown.html, /Hallo/);
        assert.doesNotMatch(shown.html, /onerror|onmouseover|<script|<img|<iframe|javascript:|style=/i, `${kind}: ${shown.html}`);
        if (kind !== "stored") {
          const saved = (await p.lastSaved()).chapters[0];
          assert.doesNotMatch(saved.html, /onerror|onmouseover|<script|<img|<iframe|javascript:/i);
          assert.match(saved.md, /Hallo/);
        }
      });
    }
  }
});

test("a deleted chapter can be restored and is removed from the store only afterwards", async () => {
  const doc = {
    created: CREATED,
    chapters: [chapter("c1", { html: "<p>Een</p>", md: "Een", image: "shot-1.png" }), chapter("c2", { html: "<p>Twee</p>", md: "Twee" })],
  };
  await withPage({ doc, clock: new Date(2026, 11, 16, 10) }, async (p) => {
    const first = p.page.locator('.chapter[data-id="c1"]');
    await first.hover();
    await first.getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
    assert.ok(await first.isHidden());
    await p.page.getByRole("button", { name: "Ongedaan maken" }).click();
    assert.ok(await first.isVisible());
    await p.page.clock.runFor(10_000);
    assert.deepEqual(await p.calls("image:delete"), []);
    assert.deepEqual(await p.calls("doc:save"), [], "an undone deletion changes nothing");

    // While the undo is offered, other saves still hold the chapter.
    await first.hover();
    await first.getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
    await p.page.locator('.chapter[data-id="c2"] .text').click();
    await p.page.keyboard.type("!");
    await p.page.clock.runFor(500);
    await p.waitForCalls("doc:save", 1);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["c1", "c2"]);

    await p.page.clock.runFor(10_000);
    await p.waitForCalls("doc:save", 2);
    const calls = (await p.calls()).map((c) => c.method).filter((m) => m === "image:delete" || m === "doc:save");
    assert.deepEqual(calls, ["doc:save", "image:delete", "doc:save"]);
    assert.deepEqual((await p.calls("image:delete"))[0].args, ["shot-1.png"]);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["c2"]);
  });
});

test("an image shared with another chapter stays when one of them is deleted", async () => {
  const doc = { created: CREATED, chapters: [chapter("c1", { image: "shot-1.png" }), chapter("c2", { image: "shot-1.png" })] };
  await withPage({ doc, clock: new Date(2026, 11, 16, 10) }, async (p) => {
    await p.page.locator('.chapter[data-id="c1"]').hover();
    await p.page.locator('.chapter[data-id="c1"]').getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
    await p.page.clock.runFor(10_000);
    await p.waitForCalls("doc:save", 1);
    assert.deepEqual(await p.calls("image:delete"), []);
  });
});

test("chapters move with the buttons and with Alt+arrows", async () => {
  const doc = { created: CREATED, chapters: [chapter("a"), chapter("b"), chapter("c")] };
  await withPage({ doc }, async (p) => {
    await p.page.locator('.chapter[data-id="a"]').hover();
    await p.page.locator('.chapter[data-id="a"]').getByRole("button", { name: "Hoofdstuk omlaag" }).click();
    await p.waitForCalls("doc:save", 1);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["b", "a", "c"]);
    await p.page.locator('.chapter[data-id="c"] .text').click();
    await p.page.keyboard.press("Alt+ArrowUp");
    await p.page.keyboard.press("Alt+ArrowUp");
    await p.waitForCalls("doc:save", 3);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["c", "b", "a"]);
    assert.equal(await p.page.evaluate(() => document.activeElement.closest(".chapter").dataset.id), "c");
    await p.page.keyboard.press("Alt+ArrowUp"); // already first: nothing happens
    assert.equal((await p.calls("doc:save")).length, 3);
    const order = await p.page.locator(".chapter").evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.deepEqual(order, ["c", "b", "a"]);
  });
});

test("Ctrl+Enter adds a chapter after the current one", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("a"), chapter("b")] } }, async (p) => {
    await p.page.locator('.chapter[data-id="a"] .text').click();
    await p.page.keyboard.press("Control+Enter");
    await p.page.keyboard.type("nieuw");
    await p.page.keyboard.press("Escape");
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].chapters[1].md === "nieuw"));
    const ids = (await p.lastSaved()).chapters.map((c) => c.id);
    assert.equal(ids.length, 3);
    assert.equal(ids[0], "a");
    assert.equal(ids[2], "b");
  });
});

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
      expect: { title: "Notities 16 december 2026", fileBase: "notities-2026-12-16", ids: ["a", "b", "c"] },
      toast: "Opgeslagen: /home/test/notities.zip" },
    { kind: "PDF", method: "export:pdf", select: ["c", "a"], title: "Reis naar Gent",
      expect: { title: "Reis naar Gent", fileBase: "reis-naar-gent-2026-12-16", ids: ["a", "c"] },
      toast: "Opgeslagen: /home/test/notities.pdf" },
    { kind: "Kopiëren", method: "export:copy", select: ["b"], title: null,
      expect: { title: "Notities 16 december 2026", fileBase: "notities-2026-12-16", ids: ["b"] },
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
      assert.deepEqual(Object.keys(payload).sort(), ["chapters", "fileBase", "title"]);
      assert.equal(payload.title, c.expect.title);
      assert.equal(payload.fileBase, c.expect.fileBase);
      assert.deepEqual(payload.chapters, doc.chapters.filter((x) => c.expect.ids.includes(x.id)));
      await p.page.getByText(c.toast).waitFor();
    });
  }
});

test("an edited title is kept for its document across reloads", async () => {
  await withPage({ doc: { created: CREATED, chapters: [] } }, async (p) => {
    const title = p.page.getByRole("textbox", { name: "Titel van het document" });
    assert.equal(await title.inputValue(), "Notities 16 december 2026");
    await title.fill("Onderzoek");
    await p.page.reload();
    await p.page.waitForSelector("body.ready");
    assert.equal(await title.inputValue(), "Onderzoek");
    await title.fill("");
    await title.blur();
    assert.equal(await title.inputValue(), "Notities 16 december 2026");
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
    assert.deepEqual(methods, ["doc:save", "doc:new"], "unsaved text is saved before the switch");
    await p.page.getByText("Nog niets genoteerd").waitFor();
    assert.equal(await p.page.locator(".chapter").count(), 0);
    assert.equal(await p.page.getByRole("textbox", { name: "Titel van het document" }).inputValue(),
      "Notities 17 december 2026");
  });
});

test("the voice button follows the transcription status", async () => {
  const cases = [
    { status: { binary: false, model: false, downloading: false }, shows: "whisper-cli", state: "missing" },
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
    await p.page.getByRole("button", { name: "Stop en uitschrijven" }).click();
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

test("settings change through the bridge and show the folder and version", async () => {
  await withPage({}, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
    const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
    await dialog.getByText("/home/test/Afbeeldingen").waitFor();
    await dialog.getByText("0.5.0-test").waitFor();
    await dialog.getByRole("checkbox").check();
    await p.waitForCalls("settings:set", 1);
    assert.deepEqual((await p.calls("settings:set"))[0].args, [{ trashOriginals: true }]);
    await dialog.getByRole("button", { name: "Pagelark afsluiten" }).click();
    await p.waitForCalls("app:quit", 1);
  });
});

test("images and links open through the native side", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-1.png", url: "https://example.org/x", pageTitle: "Voorbeeld" })] };
  await withPage({ doc }, async (p) => {
    await p.page.getByRole("link", { name: "Voorbeeld" }).click();
    await p.page.getByRole("button", { name: "Schermafbeelding openen" }).click();
    await p.page.getByRole("button", { name: "Schermafbeelding openen" }).click({ button: "right" });
    await p.page.getByRole("menuitem", { name: "Afbeelding kopiëren" }).click();
    await p.page.getByText("Afbeelding gekopieerd.").waitFor();
    const calls = (await p.calls()).filter((c) => c.method !== "init" && c.method !== "speech:status");
    assert.deepEqual(calls, [
      { method: "url:open", args: ["https://example.org/x"] },
      { method: "image:open", args: ["shot-1.png"] },
      { method: "image:copy", args: ["shot-1.png"] },
    ]);
  });
});
