// The archive view and the search, in the real page against the fake native
// side: what is shown, what is asked, and that nothing from a hit is markup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { chapter, pageSuite, sourceDir } from "./harness.mjs";

const withPage = pageSuite();
const CREATED = 1797379200000; // 16 December 2026
const notes = createRequire(import.meta.url)(path.join(sourceDir, "web", "notes.js"));
const TRIP = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const SHOP = "1797300000-00000000-1111-2222-3333-444444444444";

const LIST = [
  { id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, chapters: 2,
    imageBase: `pagelark-image://archive/${TRIP}/`, firstImage: "shot-1.png" },
  { id: SHOP, title: "", created: CREATED - 86_400_000, chapters: 1,
    imageBase: `pagelark-image://archive/${SHOP}/`, firstImage: null },
];
const TRIP_DOC = {
  id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, imageBase: `pagelark-image://archive/${TRIP}/`,
  doc: { created: CREATED + 3600_000, chapters: [
    chapter("a1", { html: "<p>De grachten</p>", md: "De grachten", image: "shot-1.png", url: "https://example.org/k", pageTitle: "Gids" }),
    chapter("a2", { html: "<p>Tweede dag</p>", md: "Tweede dag" }),
  ] },
};
const answers = { "archive:list": LIST, "archive:get": TRIP_DOC };

async function openArchive(p) {
  await p.page.getByRole("button", { name: "Meer" }).click();
  await p.page.getByRole("menuitem", { name: "Archief" }).click();
  await p.page.locator(".archive-entry").first().waitFor();
}

test("the archive lists documents with title, date, chapters and picture, and opens one read-only", async () => {
  const doc = { created: CREATED, chapters: [chapter("c", { html: "<p>nu</p>", md: "nu" })] };
  await withPage({ doc, answers }, async (p) => {
    await openArchive(p);
    const entries = p.page.locator(".archive-entry");
    assert.deepEqual(await entries.locator("strong").allTextContents(),
      ["Reis naar Amsterdam", notes.defaultTitle(CREATED - 86_400_000)]);
    assert.match(await entries.first().textContent(), /16 december 2026.*2 hoofdstukken/);
    // Pictures come from copies sized for their box, not the full screenshots.
    const sized = (src) => {
      const [, address, width] = /^(.*)\?w=([0-9]+)$/.exec(src) ?? [];
      return { address, width: Number(width) };
    };
    const thumb = sized(await entries.first().locator("img").getAttribute("src"));
    assert.equal(thumb.address, `pagelark-image://archive/${TRIP}/shot-1.png`);
    assert.ok(thumb.width >= 64 && thumb.width <= 256, `a thumbnail's copy is about its box: ${thumb.width}`);
    assert.equal(await entries.nth(1).locator("img").count(), 0);

    await entries.first().click();
    await p.waitForCalls("archive:get", 1);
    const chapters = p.page.locator(".archive-chapters .chapter");
    await chapters.first().waitFor();
    assert.equal(await chapters.count(), 2);
    const shown = sized(await chapters.first().locator(".shot img").getAttribute("src"));
    assert.equal(shown.address, `pagelark-image://archive/${TRIP}/shot-1.png`);
    assert.ok(shown.width >= 200, `a chapter's copy is as wide as the column: ${shown.width}`);
    assert.equal(await p.page.locator(".archive-chapters [contenteditable]").count(), 0, "nothing can be edited");
    assert.equal(await p.page.locator(".archive-chapters .grip, .archive-chapters [data-tool]").count(), 0);

    await p.page.getByRole("button", { name: "PDF" }).click();
    await p.waitForCalls("export:pdf", 1);
    const [exported] = await p.calls("export:pdf");
    assert.equal(exported.args[0].document, TRIP);
    assert.equal(exported.args[0].title, "Reis naar Amsterdam");
    assert.deepEqual(exported.args[0].chapters.map((c) => c.id), ["a1", "a2"]);
    // Its message shows the file like any other export's.
    await p.page.getByText("Bewaard als “notities.pdf” in de map test.").waitFor();
    await p.page.getByRole("button", { name: "Map tonen", exact: true }).click();
    await p.waitForCalls("export:show", 1);
    assert.deepEqual((await p.calls("export:show"))[0].args, ["/home/test/notities.pdf"]);

    // Escape steps back: to the list, then to the document; the window stays.
    await p.page.keyboard.press("Escape");
    await p.page.locator(".archive-list .archive-entry").first().waitFor();
    await p.page.keyboard.press("Escape");
    await p.page.waitForFunction(() => document.querySelector("#archive-view").hidden);
    assert.equal((await p.calls("window:hide")).length, 0);
  });
});

test("an opened document invites no writing: empty texts take no room and show no placeholder", async () => {
  const quiet = { ...TRIP_DOC, doc: { created: TRIP_DOC.created, chapters: [
    chapter("s", { image: "shot-1.png" }),
    chapter("e"),
    chapter("t", { html: "<p>Alleen tekst</p>", md: "Alleen tekst" }),
  ] } };
  await withPage({ answers: { ...answers, "archive:get": quiet } }, async (p) => {
    await openArchive(p);
    await p.page.locator(".archive-entry").first().click();
    await p.page.locator(".archive-chapters .chapter").first().waitFor();
    const shown = await p.page.locator(".archive-chapters .text").evaluateAll((texts) => texts
      .filter((t) => t.getClientRects().length > 0)
      .map((t) => [t.textContent, getComputedStyle(t, "::before").content]));
    assert.deepEqual(shown, [["Alleen tekst", "none"]]);
  });
});

test("making an archived document current saves the open one first and shows the returned one", async () => {
  const doc = { created: CREATED, chapters: [chapter("c", { html: "<p>nu</p>", md: "nu" })] };
  const restored = { doc: TRIP_DOC.doc, title: "Reis naar Amsterdam" };
  await withPage({ doc, answers: { ...answers, "archive:restore": restored } }, async (p) => {
    await openArchive(p);
    await p.page.locator(".archive-entry").first().click();
    await p.page.locator(".archive-chapters .chapter").first().waitFor();
    await p.page.getByRole("button", { name: "Terughalen" }).click();
    await p.waitForCalls("archive:restore", 1);
    assert.deepEqual((await p.calls("archive:restore"))[0].args, [TRIP]);
    await p.page.waitForFunction(() => document.querySelector("#archive-view").hidden);
    assert.equal(await p.page.locator("#title").inputValue(), "Reis naar Amsterdam");
    assert.equal(await p.page.locator("#chapters .chapter").count(), 2);
  });
});

test("deleting asks first and goes to the native side only when confirmed", async () => {
  await withPage({ answers }, async (p) => {
    await openArchive(p);
    await p.page.locator(".archive-entry").first().click();
    await p.page.locator(".archive-chapters .chapter").first().waitFor();
    await p.page.getByRole("button", { name: "Verwijderen" }).click();
    await p.page.getByRole("button", { name: "Annuleren" }).click();
    await p.page.getByRole("button", { name: "Verwijderen" }).click();
    await p.page.getByRole("button", { name: "Naar prullenbak" }).click();
    await p.waitForCalls("archive:delete", 1);
    assert.deepEqual((await p.calls("archive:delete")).map((c) => c.args), [[TRIP]]);
  });
});

test("Ctrl+F searches everything and shows hits as text with marked words", async () => {
  const hits = [
    { document: TRIP, title: "Reis naar Amsterdam", created: CREATED, chapter: "a2", chapterIndex: 1,
      excerpt: [{ text: "de ", match: false }, { text: "grachten", match: true }, { text: " <img src=x onerror=alert(1)>", match: false }],
      pageTitle: [{ text: "Gids", match: false }], url: [] },
    { document: "current", title: "", created: CREATED, chapter: "c", chapterIndex: 0,
      excerpt: [{ text: "grachten", match: true }], pageTitle: [], url: [] },
  ];
  const doc = { created: CREATED, chapters: [chapter("c", { html: "<p>grachten</p>", md: "grachten" })] };
  await withPage({ doc, answers: { ...answers, "search:query": hits } }, async (p) => {
    await p.page.locator("#chapters .text").first().click();
    await p.page.keyboard.press("Control+f");
    const field = p.page.getByRole("searchbox", { name: /Zoeken in alle notities/ });
    await field.waitFor();
    assert.equal(await p.page.evaluate(() => document.activeElement.id), "search");
    await field.fill("gracht");
    await p.page.locator(".search-hit").first().waitFor();
    assert.deepEqual((await p.calls("search:query")).at(-1).args, ["gracht", 50]);
    assert.deepEqual(await p.page.locator(".search-hit mark").allTextContents(), ["grachten", "grachten"]);
    assert.equal(await p.page.locator(".search-hit img").count(), 0, "hit text is never markup");
    assert.match(await p.page.locator(".search-hit").first().textContent(), /hoofdstuk 2/);

    await p.page.locator(".search-hit").first().click();
    await p.page.locator(".archive-chapters .chapter.found").waitFor();
    assert.equal(await p.page.locator(".archive-chapters .chapter.found").getAttribute("data-id"), "a2");

    await p.page.getByRole("button", { name: "← Archief" }).click();
    await p.page.locator(".search-hit").nth(1).click();
    await p.page.waitForFunction(() => document.querySelector("#archive-view").hidden);
    await p.page.locator("#chapters .chapter.found").waitFor();
  });
});

test("an archived document that cannot be read is listed as unreadable, and opening it says why", async () => {
  const BROKEN = "1797350000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1";
  const list = [...LIST, { id: BROKEN, title: "", created: 1797350000_000, chapters: 0, imageBase:
    `pagelark-image://archive/${BROKEN}/`, firstImage: null, unreadable: true }];
  const unreadable = "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.";
  const doc = { created: CREATED, chapters: [chapter("c", { html: "<p>nu</p>", md: "nu" })] };
  await withPage({ doc, answers: { "archive:list": list, "archive:get": { __error: unreadable } } }, async (p) => {
    await openArchive(p);
    const entries = p.page.locator(".archive-entry");
    await entries.nth(2).waitFor();
    assert.equal(await entries.nth(2).locator("strong").textContent(), "Onleesbaar document");
    assert.doesNotMatch(await entries.nth(2).textContent(), /hoofdstuk/);
    await entries.nth(2).click();
    await p.waitForCalls("archive:get", 1);
    await p.page.getByText(unreadable).first().waitFor();
  });
});

// Another computer changed the shared data folder while the window is open.
test("what another computer changed shows at once: the open list, the current document and a message", async () => {
  const doc = { created: CREATED, chapters: [chapter("c", { html: "<p>nu</p>", md: "nu" })] };
  await withPage({ doc, answers }, async (p) => {
    await openArchive(p);
    await p.waitForCalls("archive:list", 1);
    await p.emit("archive:changed", {});
    await p.waitForCalls("archive:list", 2);
    await p.page.getByRole("button", { name: "← Archief" }).waitFor({ state: "hidden" });
    await p.page.keyboard.press("Escape");
    await p.page.waitForFunction(() => document.querySelector("#archive-view").hidden);

    await p.emit("doc:replaced", { doc: TRIP_DOC.doc, title: "Van de laptop" });
    await p.emit("doc:notice", { message: "Dit document is op een andere computer gewijzigd; de nieuwe versie staat nu open." });
    await p.page.getByText("de nieuwe versie staat nu open").waitFor();
    assert.equal(await p.page.locator("#title").inputValue(), "Van de laptop");
    assert.deepEqual(await p.page.locator("#chapters .chapter").evaluateAll((els) => els.map((e) => e.dataset.id)), ["a1", "a2"]);
  });
});
