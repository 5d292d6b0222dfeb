// The note window's document: capture, writing, saving, chapters.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, transfer, chapter, CREATED, PNG_BASE64, pngBase64 } from "./harness.mjs";

const withPage = pageSuite();

test("a new screenshot becomes a chapter with its source, is saved and gets the cursor when the user comes back", async () => {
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
      // The user is in another application when the screenshot arrives.
      await p.page.evaluate(() => { document.hasFocus = () => false; });
      await p.emit("shot:new", c.payload);
      await p.waitForCalls("doc:save", i + 1);
      await p.page.evaluate(() => {
        delete document.hasFocus;
        window.dispatchEvent(new Event("focus"));
      });
      const doc = await p.lastSaved();
      assert.equal(doc.created, CREATED);
      assert.equal(doc.chapters.length, i + 2);
      assert.deepEqual(doc.chapters[0], existing);
      const { id, ...rest } = doc.chapters.at(-1);
      assert.deepEqual(rest, { html: "", md: "", ...c.saved });
      // The chapter in view shows its picture from a copy as wide as the column.
      await p.page.waitForFunction((chapterId) =>
        document.querySelector(`.chapter[data-id="${chapterId}"] .shot img`)?.hasAttribute("src"), id);
      const shown = await p.page.evaluate((chapterId) => {
        const el = document.querySelector(`.chapter[data-id="${chapterId}"]`);
        return {
          src: el.querySelector(".shot img").getAttribute("src"),
          source: el.querySelector(".source a").textContent,
          focused: document.activeElement === el.querySelector(".text"),
        };
      }, id);
      assert.match(shown.src, /\?w=[1-9][0-9]*$/);
      shown.src = shown.src.replace(/\?.*$/, "");
      assert.deepEqual(shown, { src: `pagelark-image://local/${c.payload.image}`, source: c.source, focused: true });
      assert.equal(await p.page.locator(".chapter img").count(), i + 1, "only chapters with an image have one");
    }
  });
});

test("a screenshot leaves the caret where the user types and comes once per image", async () => {
  const existing = chapter("old", { html: "<p>Eerder</p>", md: "Eerder" });
  await withPage({ doc: { created: CREATED, chapters: [existing] } }, async (p) => {
    await p.page.evaluate(() => {
      document.hasFocus = () => true;
      document.querySelector('.chapter[data-id="old"] .text').focus();
    });
    const shot = { image: "shot-A.png", url: null, pageTitle: null };
    await p.emit("shot:new", shot);
    await p.waitForCalls("doc:save", 1);
    await p.emit("shot:new", shot);
    const state = await p.page.evaluate(() => ({
      chapters: document.querySelectorAll(".chapter").length,
      caretIn: document.activeElement.closest(".chapter")?.dataset.id,
    }));
    assert.deepEqual(state, { chapters: 2, caretIn: "old" });
  });
});

test("a screenshot takes the caret when the window is in front and nothing holds the keyboard", async () => {
  const cases = [
    { what: "nothing focused", focus: () => document.activeElement?.blur(), caretInShot: true },
    { what: "a button of the bar", focus: () => document.querySelector("header.bar button").focus(), caretInShot: true },
    { what: "the title", focus: () => document.querySelector("#title").focus(), caretInShot: false },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("old", { html: "<p>Eerder</p>", md: "Eerder" })] } },
      async (p) => {
        await p.page.evaluate((focus) => {
          document.hasFocus = () => true;
          (0, eval)(`(${focus})`)();
        }, c.focus.toString());
        const before = await p.page.evaluate(() => document.activeElement?.outerHTML.slice(0, 60));
        await p.emit("shot:new", { image: "shot-A.png", url: null, pageTitle: null });
        await p.waitForCalls("doc:save", 1);
        const caretInShot = await p.page.evaluate(() =>
          document.activeElement?.closest(".chapter")?.querySelector(".shot") != null &&
          document.activeElement.classList.contains("text"));
        assert.equal(caretInShot, c.caretInShot, `${c.what} (focus was on ${before})`);
      });
  }
});

test("after screenshots arrive, a click lands where it is made and every typed word stays there", async () => {
  // Where a click lands, in window coordinates, in the first chapter: in its
  // text, or a few pixels above its text, still inside its block.
  const places = {
    "in the text": (box) => ({ x: box.left + 20, y: box.top + 8 }),
    "just above the text": (box) => ({ x: box.left + box.width / 2, y: box.top - 4 }),
  };
  for (const [where, place] of Object.entries(places)) {
    const lines = "<p>Eerste hoofdstuk</p><p>met een paar regels</p>";
    const doc = { created: CREATED, chapters: [chapter("a", { html: lines, md: "Eerste hoofdstuk" })] };
    // Page time stands still: what the user did stays recent.
    await withPage({ doc, clock: new Date(2026, 11, 16, 10), init: { imageBase: "data:image/png;base64," } }, async (p) => {
      const shots = [pngBase64(300, 500, [200, 40, 40]), pngBase64(300, 500, [40, 200, 40]), pngBase64(300, 500, [40, 40, 200])];
      // The user is in another application while three screenshots arrive.
      await p.page.evaluate(() => { document.hasFocus = () => false; });
      for (const image of shots) await p.emit("shot:new", { image, url: "https://example.org/", pageTitle: "Voorbeeld" });
      await p.page.waitForFunction(() => document.querySelectorAll(".shot img").length === 3
        && Array.from(document.querySelectorAll(".shot img")).every((i) => i.complete && i.naturalWidth));
      // Back in the window, the user turns the wheel up to the first chapter.
      const scroller = p.page.locator("#scroller");
      const box = await scroller.boundingBox();
      await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 10 && await scroller.evaluate((el) => el.scrollTop > 0); i++) await p.page.mouse.wheel(0, -2000);
      await p.page.waitForFunction(() => document.getElementById("scroller").scrollTop === 0);
      // One more screenshot while they read there: the view stays.
      await p.emit("shot:new", { image: pngBase64(300, 500, [90, 90, 90]), url: null, pageTitle: null });
      assert.equal(await scroller.evaluate((el) => el.scrollTop), 0, `${where}: a screenshot moved the view away`);
      const text = p.page.locator('.chapter[data-id="a"] .text');
      const at = place(await text.evaluate((el) => el.getBoundingClientRect().toJSON()));
      // The window takes the focus with the click.
      await p.page.evaluate(() => {
        delete document.hasFocus;
        window.dispatchEvent(new Event("focus"));
      });
      await p.page.mouse.click(at.x, at.y);
      await p.page.keyboard.type("nieuwe woorden");
      assert.equal(await p.page.locator("#viewer").evaluate((d) => d.open), false, `${where}: the viewer opened`);
      assert.match(await text.innerText(), /nieuwe woorden/, `${where}: the words are in the chapter clicked`);
      const top = await text.evaluate((el) => el.getBoundingClientRect().top - document.getElementById("scroller").getBoundingClientRect().top);
      assert.ok(top >= 0 && top < 100, `${where}: the first chapter stays in view (its text at ${top})`);
      await p.page.clock.runFor(1000);
      const saved = (await p.lastSaved()).chapters;
      assert.match(saved[0].md, /nieuwe woorden/, `${where}: the words are saved in the first chapter`);
      assert.equal(saved.filter((c) => /nieuwe woorden/.test(c.md)).length, 1, `${where}: and only there`);
    });
  }
});

test("a character typed while nothing holds the keyboard goes to the writing in view", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p>Een</p>", md: "Een" }), chapter("b", { html: "<p>Twee</p>", md: "Twee" })] };
  await withPage({ doc }, async (p) => {
    await p.page.locator('.chapter[data-id="a"] .text').click();
    await p.page.keyboard.press("End");
    await p.page.keyboard.type(" plus");
    // A click on a button leaves the keyboard with the button; a letter does
    // nothing there.
    await p.page.evaluate(() => document.querySelector("#more-button").focus());
    await p.page.keyboard.type("x");
    assert.equal(await p.page.locator('.chapter[data-id="a"] .text').innerText(), "Een plusx");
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
    await p.page.keyboard.press("Escape"); // saves at once, then hides the window
    await p.waitForCalls("window:hide", 1);
    const order = (await p.calls()).map((c) => c.method).filter((m) => m === "doc:save" || m === "window:hide");
    assert.equal(order.at(-1), "window:hide", "the save goes out before the window hides");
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
    await p.page.getByRole("alert").filter({ hasText: "Het document is niet bewaard. Geen ruimte meer op de schijf." }).waitFor();
    await p.page.evaluate(() => { window.__fake.answers["doc:save"] = true; });
    await p.page.keyboard.type("!");
    await p.page.waitForFunction(() => document.body.dataset.save === "saved");
    assert.equal((await p.lastSaved()).chapters[0].md, "belangrijk!");
    assert.ok(await p.page.locator("#save-error").isHidden());
  });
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

test("a chapter can be dragged by its handle, or moved with arrows on the handle", async () => {
  const doc = { created: CREATED, chapters: [chapter("a"), chapter("b"), chapter("c")] };
  await withPage({ doc }, async (p) => {
    const grip = (id) => p.page.locator(`.chapter[data-id="${id}"]`).getByRole("button", { name: /Verplaatsen/ });
    await p.page.locator('.chapter[data-id="a"]').hover();
    const target = p.page.locator('.chapter[data-id="c"]');
    const box = await target.boundingBox();
    await grip("a").dragTo(target, { targetPosition: { x: 20, y: box.height - 4 } });
    await p.waitForCalls("doc:save", 1);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["b", "c", "a"]);
    assert.equal(await p.page.locator(".drop-before, .drop-after, .dragging").count(), 0);

    await grip("c").focus();
    await p.page.keyboard.press("ArrowUp");
    await p.waitForCalls("doc:save", 2);
    assert.deepEqual((await p.lastSaved()).chapters.map((c) => c.id), ["c", "b", "a"]);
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

test("links and the image menu go through the native side; a click on a screenshot shows it in the window", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-1.png", url: "https://example.org/x", pageTitle: "Voorbeeld" })] };
  await withPage({ doc }, async (p) => {
    await p.page.getByRole("link", { name: "Voorbeeld" }).click();
    const shot = p.page.getByRole("button", { name: "Afbeelding van Voorbeeld bekijken" });
    await shot.click();
    const viewer = p.page.getByRole("dialog", { name: "Afbeelding" });
    await viewer.waitFor();
    assert.equal(await p.page.locator("#viewer-image").getAttribute("src"), "pagelark-image://local/shot-1.png");
    assert.equal(await p.page.locator("#viewer-caption").textContent(), "Voorbeeld");
    await p.page.keyboard.press("Escape");
    await viewer.waitFor({ state: "hidden" });
    assert.ok(await p.page.evaluate(() => document.activeElement.classList.contains("shot")), "the focus returns to the screenshot");
    await shot.click({ button: "right" });
    await p.page.getByRole("menuitem", { name: "Afbeelding kopiëren" }).click();
    await p.page.getByText("Afbeelding gekopieerd.").waitFor();
    await shot.click({ button: "right" });
    await p.page.getByRole("menuitem", { name: "Afbeelding openen" }).click();
    await p.waitForCalls("image:open", 1);
    const calls = (await p.calls()).filter((c) => !["init", "speech:status", "doc:title"].includes(c.method));
    assert.deepEqual(calls, [
      { method: "url:open", args: ["https://example.org/x"] },
      { method: "image:copy", args: ["shot-1.png"] },
      { method: "image:open", args: ["shot-1.png"] },
    ]);
  });
});

test("typing in a long document saves only the changed chapter, and the whole document when that is refused", async () => {
  const chapters = Array.from({ length: 30 }, (_, i) => chapter("c" + i, { html: `<p>Tekst ${i}</p>`, md: `Tekst ${i}` }));
  const typeInto = async (p, id, text) => {
    await p.page.evaluate((chapterId) => {
      const editor = document.querySelector(`.chapter[data-id="${chapterId}"] .text`);
      editor.focus();
      getSelection().selectAllChildren(editor);
      getSelection().collapseToEnd();
    }, id);
    await p.page.keyboard.type(text);
  };
  await withPage({ doc: { created: CREATED, chapters } }, async (p) => {
    // Nothing was saved yet in this run of the page: the first save is whole.
    await typeInto(p, "c3", " een");
    await p.waitForCalls("doc:save", 1);
    assert.equal((await p.lastSaved()).chapters.length, 30);
    await typeInto(p, "c7", " twee");
    await p.waitForCalls("doc:saveChapters", 1);
    const [change, title] = (await p.calls("doc:saveChapters"))[0].args;
    assert.equal(change.created, CREATED);
    assert.deepEqual(change.order, chapters.map((c) => c.id));
    assert.deepEqual(change.chapters.map((c) => [c.id, c.md]), [["c7", "Tekst 7 twee"]]);
    assert.equal(typeof title, "string");
    assert.equal((await p.calls("doc:save")).length, 1);

    // The native side no longer holds that document: the whole one follows at once.
    await p.page.evaluate(() => { window.__fake.answers["doc:saveChapters"] = { __error: "Dit document is al gearchiveerd." }; });
    await typeInto(p, "c9", " drie");
    await p.waitForCalls("doc:save", 2);
    const whole = await p.lastSaved();
    assert.equal(whole.chapters.length, 30);
    assert.equal(whole.chapters[9].md, "Tekst 9 drie");
    assert.equal(whole.chapters[7].md, "Tekst 7 twee");
    assert.equal(await p.page.evaluate(() => document.body.dataset.save), "saved");
  });
});
