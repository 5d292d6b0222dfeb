// Renders the note window with a few chapters at the window sizes that matter
// and writes PNGs to build/screenshots/, for looking at the page by eye.
//   node tools/page-screenshots.mjs
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { launchBrowser, startServer, openPage, buildDir } from "../tests/web/harness.mjs";

const out = path.join(buildDir, "screenshots");
await mkdir(out, { recursive: true });
const browser = await launchBrowser();
const server = await startServer();

// Stand-ins for captured screenshots: small web pages drawn by the browser.
async function fakeShot(title, colour, lines) {
  const page = await browser.newPage({ viewport: { width: 640, height: 360 } });
  await page.setContent(`<body style="margin:0;font:15px sans-serif;background:#fff">
    <div style="background:${colour};color:#fff;padding:14px 20px;font-weight:600">${title}</div>
    <div style="padding:16px 20px;color:#333">${lines.map((l) => `<p style="margin:0 0 10px">${l}</p>`).join("")}
    <div style="height:90px;background:#eef1f4;border-radius:6px"></div></div></body>`);
  const png = await page.screenshot();
  await page.close();
  return png.toString("base64");
}

const shots = [
  await fakeShot("Gemeente Utrecht – Afvalkalender", "#c0392b", ["Ophaaldagen voor GFT en restafval.", "Dinsdag 22 december: papier."]),
  await fakeShot("Receptenboek – Erwtensoep", "#2b6f62", ["Ingrediënten voor 4 personen:", "500 g spliterwten, 1 knolselderij, 2 preien."]),
];

const created = new Date(2026, 11, 16, 9, 30).getTime();
const doc = {
  created,
  chapters: [
    { id: "1", image: shots[0], url: "https://www.utrecht.nl/afval", pageTitle: "Afvalkalender – Gemeente Utrecht",
      html: "<p>Papier gaat <b>dinsdag</b> mee. Container op tijd buiten zetten.</p>", md: "" },
    { id: "2", image: shots[1], url: "https://recepten.example.nl/erwtensoep", pageTitle: "Erwtensoep van oma",
      html: "<h2>Boodschappen</h2><ul><li>spliterwten</li><li>knolselderij</li><li>rookworst</li></ul>", md: "" },
    { id: "3", html: "<p>Vragen voor de buren: wie heeft er nog een grote pan?</p>", md: "" },
  ],
};

const sizes = [[331, 630], [280, 250], [420, 660]];
for (const [width, height] of sizes) {
  // Screenshots here are data addresses; the app uses its image scheme.
  const p = await openPage(browser, server, { doc, viewport: { width, height }, init: { imageBase: "data:image/png;base64," } });
  await p.page.evaluate(() => document.querySelector("#chapters").scrollIntoView());
  await p.page.waitForFunction(() => Array.from(document.querySelectorAll(".shot:not([hidden]) img")).every((i) => i.complete && i.naturalWidth > 0));
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}.png`) });
  await p.page.locator('.chapter[data-id="2"] .text').click();
  await p.page.keyboard.press("End");
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}-editing.png`) });
  await p.page.locator('.chapter[data-id="3"] .text').click();
  await p.page.keyboard.press("Control+End");
  await p.page.keyboard.type(" En wie brengt de soep?");
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}-typing-at-end.png`) });
  await p.page.getByRole("button", { name: "Exporteren" }).click();
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}-export.png`) });
  await p.page.getByRole("menuitem", { name: "PDF" }).click();
  await p.page.getByText("Bewaard:", { exact: false }).waitFor();
  await p.page.waitForTimeout(300); // the message's entrance is over
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}-exported.png`) });
  await p.page.locator('.chapter[data-id="1"] .shot').click();
  await p.page.waitForFunction(() => document.getElementById("viewer-level").textContent !== "");
  await p.page.screenshot({ path: path.join(out, `page-${width}x${height}-viewer.png`) });
  await p.close();
}
// The panels and messages, at the default size.
{
  const p = await openPage(browser, server, {
    doc, viewport: { width: 331, height: 630 }, init: { imageBase: "data:image/png;base64," },
    answers: { "speech:status": { binary: true, model: false, downloading: false } }, deferred: ["speech:download"],
  });
  await p.page.getByRole("button", { name: "Spraaknotitie opnemen" }).click();
  await p.page.getByRole("button", { name: "Model downloaden" }).click();
  await p.emit("speech:progress", 0.42);
  await p.page.screenshot({ path: path.join(out, "page-voice-download.png") });
  await p.page.keyboard.press("Escape");
  await p.page.locator('.chapter[data-id="3"]').hover();
  await p.page.locator('.chapter[data-id="3"]').getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
  await p.emit("import:error", { message: "Kies een geldige PNG- of JPEG-afbeelding." });
  await p.page.waitForTimeout(300);
  await p.page.screenshot({ path: path.join(out, "page-toasts.png") });
  await p.page.getByRole("button", { name: "Meer" }).click();
  await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
  await p.page.screenshot({ path: path.join(out, "page-settings.png") });
  await p.close();
}
const empty = await openPage(browser, server, { doc: { created, chapters: [] }, viewport: { width: 331, height: 630 } });
await empty.page.screenshot({ path: path.join(out, "page-empty.png") });
await empty.close();
await browser.close();
server.close();
console.log(`written to ${out}`);
