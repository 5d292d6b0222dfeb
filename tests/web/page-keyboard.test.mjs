// The window without a mouse: every view that opens shuts out the rest and
// gives the focus back to what opened it, lists walk with the arrow keys,
// the formatting bar is reached from the text, and a moved chapter is
// announced.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chapter, pageSuite } from "./harness.mjs";

const withPage = pageSuite();

const CREATED = 1797379200000;
const TRIP = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const SHOP = "1797300000-00000000-1111-2222-3333-444444444444";
const DOC = {
  created: CREATED,
  chapters: [
    chapter("c1", { html: "<p>De grachten van Amsterdam</p>", md: "De grachten van Amsterdam" }),
    chapter("c2", { html: "<p>Tweede</p>", md: "Tweede", image: "shot-1.png", url: "https://example.org/gids", pageTitle: "Gids" }),
  ],
};
const ARCHIVE = [
  { id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, chapters: 2, imageBase: "x://", firstImage: null },
  { id: SHOP, title: "Boodschappen", created: CREATED - 86_400_000, chapters: 1, imageBase: "x://", firstImage: null },
];
const TRIP_DOC = {
  id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, imageBase: "x://",
  doc: { created: CREATED + 3600_000, chapters: [chapter("a1", { html: "<p>De grachten</p>", md: "De grachten" }),
    chapter("a2", { html: "<p>Tweede dag</p>", md: "Tweede dag" })] },
};
const HITS = [
  { document: TRIP, title: "Reis naar Amsterdam", created: CREATED, chapter: "a2", chapterIndex: 1,
    excerpt: [{ text: "grachten", match: true }], pageTitle: [], url: [] },
  { document: "current", title: "", created: CREATED, chapter: "c1", chapterIndex: 0,
    excerpt: [{ text: "grachten", match: true }], pageTitle: [], url: [] },
];
const answers = { "archive:list": ARCHIVE, "archive:get": TRIP_DOC, "search:query": HITS };

// A short description of the focused element, for the assertions.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return "body";
  if (el.id) return `#${el.id}`;
  if (el.classList.contains("text")) return `text of ${el.closest(".chapter").dataset.id}`;
  return el.getAttribute("aria-label") || el.textContent.trim().replace(/\s+/g, " ").slice(0, 40);
});

const fromMore = async (page, item) => {
  await page.locator("#more-button").focus();
  await page.keyboard.press("Enter");
  const items = ["Nieuw document", "Schermafbeelding maken", "Archief", "Instellingen"];
  for (let i = 0; i < items.indexOf(item); i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
};

const intoText = async (page, id) => {
  await page.locator(`.chapter[data-id="${id}"] .text`).click();
};

test("each view gives the focus back to the control that opened it", async () => {
  const cases = [
    { name: "Instellingen, closed with Escape",
      open: (page) => fromMore(page, "Instellingen"), inside: "#settings[open]",
      close: (page) => page.keyboard.press("Escape"), back: "#more-button" },
    { name: "Instellingen, closed with Sluiten",
      open: (page) => fromMore(page, "Instellingen"), inside: "#settings[open]",
      close: (page) => page.locator("#settings").getByRole("button", { name: "Sluiten", exact: true }).click(), back: "#more-button" },
    { name: "the Nieuw document confirmation, closed with Escape",
      open: (page) => fromMore(page, "Nieuw document"), inside: "#confirm-new[open]",
      close: (page) => page.keyboard.press("Escape"), back: "#more-button" },
    { name: "an item of the export menu",
      open: async (page) => {
        await page.locator("#export-button").focus();
        await page.keyboard.press("Enter");
      },
      inside: "#export-menu:not([hidden])",
      close: (page) => page.keyboard.press("Enter"), back: "#export-button" },
    { name: "the viewer, closed with Escape",
      open: async (page) => {
        await page.getByRole("button", { name: "Afbeelding van Gids bekijken" }).focus();
        await page.keyboard.press("Enter");
      },
      inside: "#viewer[open]",
      close: (page) => page.keyboard.press("Escape"), back: "Afbeelding van Gids bekijken" },
    { name: "the archive from the menu, closed with Escape",
      open: (page) => fromMore(page, "Archief"), inside: ".archive-entry",
      close: (page) => page.keyboard.press("Escape"), back: "#more-button" },
    { name: "the search from a text (Ctrl+F), closed with Escape",
      open: async (page) => {
        await intoText(page, "c1");
        await page.keyboard.press("Control+f");
      },
      inside: "#archive-view:not([hidden])",
      close: (page) => page.keyboard.press("Escape"), back: "text of c1" },
    { name: "an archived document, Escape back to the list",
      open: async (page) => {
        await fromMore(page, "Archief");
        await page.locator(".archive-entry").nth(1).waitFor();
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
      },
      inside: ".archive-doc:not([hidden])", opened: "#archive-view h2",
      close: (page) => page.keyboard.press("Escape"), back: /^Boodschappen/ },
    { name: "a hit in an archived document, Escape back to the hits",
      open: async (page) => {
        await page.keyboard.press("Control+f");
        await page.locator("#search").fill("grachten");
        await page.locator(".search-hit").first().waitFor();
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
      },
      inside: ".archive-doc:not([hidden])", opened: "Hoofdstuk 2",
      close: (page) => page.keyboard.press("Escape"), back: /^Reis naar Amsterdam/ },
    { name: "a hit in the current document",
      open: async (page) => {
        await page.keyboard.press("Control+f");
        await page.locator("#search").fill("grachten");
        await page.locator(".search-hit").nth(1).waitFor();
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
      },
      inside: ".search-hit:focus",
      close: (page) => page.keyboard.press("Enter"), back: "text of c1" },
  ];
  for (const c of cases) {
    await withPage({ doc: DOC, answers }, async (p) => {
      await c.open(p.page);
      await p.page.locator(c.inside).first().waitFor();
      if (c.opened) {
        await p.page.waitForFunction(() => document.activeElement !== document.body);
        const at = await p.page.evaluate(() => {
          const el = document.activeElement;
          return el.tagName === "H2" ? "#archive-view h2" : el.getAttribute("aria-label");
        });
        assert.equal(at, c.opened, `${c.name}: where the focus goes in the opened document`);
      }
      await c.close(p.page);
      await p.page.waitForFunction(() => document.activeElement && document.activeElement !== document.body,
        null, { timeout: 5000 }).catch(() => {});
      const at = await focused(p.page);
      if (c.back instanceof RegExp) assert.match(at, c.back, c.name);
      else assert.equal(at, c.back, c.name);
    });
  }
});

test("under each overlay the document is inert: Tab stays inside, the rest is shut out", async () => {
  const cases = [
    { name: "archive list", open: (page) => fromMore(page, "Archief"), overlay: "#archive-view", ready: ".archive-entry" },
    { name: "archived document", overlay: "#archive-view", ready: ".archive-doc-actions",
      open: async (page) => {
        await fromMore(page, "Archief");
        await page.locator(".archive-entry").first().click();
      } },
    { name: "search hits", overlay: "#archive-view", ready: ".search-hit",
      open: async (page) => {
        await page.keyboard.press("Control+f");
        await page.locator("#search").fill("grachten");
      } },
    { name: "Instellingen", open: (page) => fromMore(page, "Instellingen"), overlay: "#settings", ready: "#settings[open]" },
    { name: "Nieuw document", open: (page) => fromMore(page, "Nieuw document"), overlay: "#confirm-new", ready: "#confirm-new[open]" },
    { name: "viewer", overlay: "#viewer", ready: "#viewer[open]",
      open: (page) => page.getByRole("button", { name: "Afbeelding van Gids bekijken" }).click() },
  ];
  for (const c of cases) {
    await withPage({ doc: DOC, answers }, async (p) => {
      await c.open(p.page);
      await p.page.locator(c.ready).first().waitFor();
      const outside = [];
      for (let i = 0; i < 25; i++) {
        await p.page.keyboard.press("Tab");
        const stray = await p.page.evaluate((overlay) => {
          const el = document.activeElement;
          return !el || el === document.body || document.querySelector(overlay).contains(el) ? null : el.outerHTML.slice(0, 80);
        }, c.overlay);
        if (stray) outside.push(stray);
      }
      assert.deepEqual(outside, [], `${c.name}: Tab reached the covered document`);
      // What a screen reader could still reach: the bar and the chapters
      // must not be in the accessibility tree's reachable part.
      const reachable = await p.page.evaluate(() => ["header.bar", "#scroller"].filter((s) => {
        const el = document.querySelector(s);
        return !el.closest("[inert]") && !document.querySelector("dialog:modal");
      }));
      assert.deepEqual(reachable, [], `${c.name}: the document behind is not inert`);
    });
  }
  // Closing gives everything back.
  await withPage({ doc: DOC, answers }, async (p) => {
    await fromMore(p.page, "Archief");
    await p.page.locator(".archive-entry").first().waitFor();
    await p.page.keyboard.press("Escape");
    assert.equal(await p.page.evaluate(() => document.querySelectorAll("[inert]").length), 0);
  });
});

test("the arrow keys walk from the search field through the hits and the archive list", async () => {
  await withPage({ doc: DOC, answers }, async (p) => {
    await p.page.keyboard.press("Control+f");
    await p.page.locator("#search").fill("grachten");
    await p.page.locator(".search-hit").nth(1).waitFor();
    const steps = [["ArrowDown", /^Reis naar Amsterdam/], ["ArrowDown", /^Notities/], ["ArrowDown", /^Notities/],
      ["ArrowUp", /^Reis naar Amsterdam/], ["ArrowUp", /^#search$/], ["ArrowDown", /^Reis/], ["End", /^Notities/],
      ["Home", /^Reis/]];
    for (const [key, expected] of steps) {
      await p.page.keyboard.press(key);
      assert.match(await focused(p.page), expected, `after ${key}`);
    }
    // Hits and entries are buttons inside list items.
    const roles = await p.page.locator(".search-results").evaluate((ul) => [ul.tagName,
      ...Array.from(ul.children, (li) => `${li.tagName}>${li.firstElementChild.tagName}`)]);
    assert.deepEqual(roles, ["UL", "LI>BUTTON", "LI>BUTTON"]);

    await p.page.locator("#search").focus();
    await p.page.keyboard.press("Escape");
    await p.page.locator(".archive-entry").nth(1).waitFor();
    await p.page.keyboard.press("ArrowDown");
    await p.page.keyboard.press("ArrowDown");
    assert.match(await focused(p.page), /^Boodschappen/);
  });
});

test("the formatting bar is reached from the text by keyboard and formats it", async () => {
  await withPage({ doc: DOC, answers }, async (p) => {
    const { page } = p;
    await intoText(page, "c1");
    // Select "grachten".
    await page.evaluate(() => {
      const text = document.querySelector('.chapter[data-id="c1"] .text p').firstChild;
      const range = document.createRange();
      range.setStart(text, 3);
      range.setEnd(text, 11);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    assert.equal(await page.locator("#formatbar-hint").textContent(), "Tab: opmaak");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Vet");
    assert.equal(await page.locator("#formatbar-hint").textContent(), "Ctrl+B", "the shortcut shows beside the bar");
    // One Tab stop for the bar; the arrows walk it.
    const stops = await page.locator("#formatbar > button").evaluateAll((bs) => bs.filter((b) => b.tabIndex === 0).length);
    assert.equal(stops, 1);
    await page.keyboard.press("ArrowRight");
    assert.equal(await focused(page), "Cursief");
    await page.keyboard.press("End");
    assert.equal(await focused(page), "Link");
    await page.keyboard.press("Home");
    await page.keyboard.press("Enter");
    assert.equal(await focused(page), "text of c1", "the text has the focus again");
    assert.match(await page.locator('.chapter[data-id="c1"] .text').innerHTML(), /De <(b|strong)>grachten<\/(b|strong)> van/);

    // Alt+F10 too; Escape goes back; Tab from the bar goes on past the text.
    await page.keyboard.press("Alt+F10");
    assert.equal(await focused(page), "Vet");
    await page.keyboard.press("Escape");
    assert.equal(await focused(page), "text of c1");
    assert.equal(await page.evaluate(() => getSelection().toString()), "grachten", "the selection is kept");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    const after = await page.evaluate(() => {
      const el = document.activeElement;
      const text = document.querySelector('.chapter[data-id="c1"] .text');
      return Boolean(text.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) && !el.closest("#formatbar");
    });
    assert.ok(after, `Tab from the bar goes on after the text, not to ${await focused(page)}`);
  });
});

test("moving a chapter by keyboard is announced", async () => {
  await withPage({ doc: DOC, answers }, async (p) => {
    await intoText(p.page, "c1");
    await p.page.keyboard.press("Alt+ArrowDown");
    await p.page.waitForFunction(() => document.getElementById("announce").textContent !== "");
    assert.equal(await p.page.locator("#announce").textContent(), "Hoofdstuk verplaatst naar plaats 2 van 2.");
    assert.equal(await p.page.locator("#announce").getAttribute("role"), "status");
  });
});
