// axe-core over every view of the page: the document, each menu, dialog and
// overlay as a keyboard user opens it. No serious or critical violation may
// remain; the counts of all findings are written as test diagnostics.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFile } from "node:fs/promises";
import { chapter, pageSuite, pngBase64, sourceDir } from "./harness.mjs";

const withPage = pageSuite();
const axeSource = await readFile(path.join(sourceDir, "node_modules", "axe-core", "axe.min.js"), "utf8");

const CREATED = 1797379200000;
const TRIP = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const DOC = {
  created: CREATED,
  chapters: [
    chapter("c1", { html: "<p>De <b>grachten</b> van Amsterdam</p>", md: "De **grachten** van Amsterdam" }),
    chapter("c2", { html: "", md: "", image: "shot-1.png", url: "https://example.org/gids", pageTitle: "Gids" }),
    chapter("c3", { html: "", md: "" }),
  ],
};
const ARCHIVE = [
  { id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, chapters: 2,
    imageBase: `pagelark-image://archive/${TRIP}/`, firstImage: "shot-1.png" },
];
const TRIP_DOC = {
  id: TRIP, title: "Reis naar Amsterdam", created: CREATED + 3600_000, imageBase: `pagelark-image://archive/${TRIP}/`,
  doc: { created: CREATED + 3600_000, chapters: [
    chapter("a1", { html: "<p>De grachten</p>", md: "De grachten", image: "shot-1.png", url: "https://example.org/k", pageTitle: "Gids" }),
    chapter("a2", { html: "", md: "" }),
  ] },
};
const HITS = [
  { document: TRIP, title: "Reis naar Amsterdam", created: CREATED, chapter: "a1", chapterIndex: 0,
    excerpt: [{ text: "de ", match: false }, { text: "grachten", match: true }],
    pageTitle: [{ text: "Gids ", match: false }, { text: "grachten", match: true }],
    url: [{ text: "https://example.org/", match: false }, { text: "grachten", match: true }] },
  { document: "current", title: "", created: CREATED, chapter: "c1", chapterIndex: 0,
    excerpt: [{ text: "grachten", match: true }], pageTitle: [], url: [] },
];
const DESKTOP = {
  folders: [{ path: "/home/test/Afbeeldingen/Schermafbeeldingen", state: "watched", standIn: null },
    { path: "/home/test/Scans", state: "missing", standIn: null }],
  chosen: true, startAtLogin: false, startAtLoginOffered: true, hotKey: true, hotKeyNote: null,
};
const answers = {
  "archive:list": ARCHIVE, "archive:get": TRIP_DOC, "search:query": HITS, "desktop:status": DESKTOP,
  "image:read": { data: pngBase64(40, 30), type: "image/png" },
};

// The violations axe finds in the page as it is now: [{ id, impact, nodes }].
async function axe(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
}

const openMore = async (page, item) => {
  await page.getByRole("button", { name: "Meer" }).click();
  await page.getByRole("menuitem", { name: item }).click();
};

// Each view: how a user gets there from the freshly opened page.
const VIEWS = [
  ["main, writing in a chapter", async (page) => {
    await page.locator("#chapters .text").first().click();
    await page.locator("#formatbar").waitFor();
  }],
  ["export menu", async (page) => {
    await page.getByRole("button", { name: "Exporteren" }).click();
    await page.getByRole("menuitem", { name: "PDF" }).waitFor();
  }],
  ["Instellingen", async (page) => {
    await openMore(page, "Instellingen");
    await page.locator("#screenshot-folders li").first().waitFor();
  }],
  ["viewer", async (page) => {
    await page.locator(".chapter .shot:not([hidden])").first().click();
    await page.locator("#viewer[open]").waitFor();
  }],
  ["marking up a screenshot", async (page) => {
    await page.locator(".chapter .shot:not([hidden])").first().click();
    await page.getByRole("button", { name: "Bewerken" }).click();
    await page.locator("#editor-stage:not([hidden]):not([aria-busy])").waitFor();
  }],
  ["archive list", async (page) => {
    await openMore(page, "Archief");
    await page.locator(".archive-entry").first().waitFor();
  }],
  ["archived document", async (page) => {
    await openMore(page, "Archief");
    await page.locator(".archive-entry").first().click();
    await page.locator(".archive-chapters .chapter").first().waitFor();
  }],
  ["search hits", async (page) => {
    await page.keyboard.press("Control+f");
    await page.locator("#search").fill("grachten");
    await page.locator(".search-hit").first().waitFor();
  }],
  ["Nieuw document confirmation", async (page) => {
    await openMore(page, "Nieuw document");
    await page.locator("#confirm-new[open]").waitFor();
  }],
  ["archive delete confirmation", async (page) => {
    await openMore(page, "Archief");
    await page.locator(".archive-entry").first().click();
    await page.getByRole("button", { name: "Verwijderen", exact: true }).click();
    await page.locator("#confirm-archive-delete[open]").waitFor();
  }],
];

test("axe finds no serious or critical violation in any view", async (t) => {
  const serious = [];
  const counts = new Map(); // "rule (impact)" -> nodes
  for (const [name, reach] of VIEWS) {
    await withPage({ doc: DOC, answers }, async (p) => {
      await reach(p.page);
      for (const v of await axe(p.page)) {
        const key = `${v.id} (${v.impact})`;
        counts.set(key, (counts.get(key) ?? 0) + v.nodes.length);
        if (v.impact === "serious" || v.impact === "critical") serious.push(`${name}: ${v.id} at ${v.nodes.join(", ")}`);
      }
    });
  }
  t.diagnostic(`axe findings over ${VIEWS.length} views: ${counts.size ? [...counts].map(([k, n]) => `${k}: ${n}`).join("; ") : "none"}`);
  assert.deepEqual(serious, []);
});
