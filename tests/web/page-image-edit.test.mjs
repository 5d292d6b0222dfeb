// Marking up a screenshot in the viewer: crop, the marks, undo and redo,
// cancel, reopening an edit and restoring the original, and what a refusal
// leaves. The picture the page stores is decoded and its pixels checked.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, chapter, CREATED, pngOfPixels, decodePng } from "./harness.mjs";

const withPage = pageSuite();

// A 240 × 160 grey picture with a pure red "secret" at x 40..119, y 30..49
// and a green band at y 100..119.
const SECRET = { x: 40, y: 30, w: 80, h: 20 };
const inside = (r, x, y) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
const ORIGINAL = pngOfPixels(240, 160, (x, y) => {
  if (inside(SECRET, x, y)) return [255, 0, 0];
  if (y >= 100 && y < 120) return [0, 160, 0];
  return [200, 200, 200];
});
const answers = { "image:read": { data: ORIGINAL, type: "image/png" }, "image:edit": { image: "shot-EDIT1.png" } };

async function openEditor(p) {
  await p.page.getByRole("button", { name: "Afbeelding bekijken" }).click();
  await p.page.keyboard.press("e");
  await p.page.locator("#editor-stage:not([hidden])").waitFor();
  await p.page.waitForFunction(() => document.querySelector("#editor-canvas").width > 0);
}

// Client coordinates of the picture point (x, y) in the editor.
async function at(p, x, y) {
  return p.page.evaluate(([x, y]) => {
    const box = document.querySelector("#editor-frame").getBoundingClientRect();
    const scale = box.width / document.querySelector("#editor-canvas").width;
    return { x: box.left + x * scale, y: box.top + y * scale };
  }, [x, y]);
}

async function drag(p, from, to) {
  const a = await at(p, ...from);
  const b = await at(p, ...to);
  await p.page.mouse.move(a.x, a.y);
  await p.page.mouse.down();
  await p.page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 3 });
  await p.page.mouse.move(b.x, b.y, { steps: 3 });
  await p.page.mouse.up();
}

const stepTypes = (edit) => edit.steps.map((s) => s.type);
const editCalls = async (p) => (await p.calls("image:edit")).map((c) => c.args);

test("a crop and every mark are drawn into the stored picture, with undo and redo", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-ORIG.png" })] };
  await withPage({ doc, answers, viewport: { width: 900, height: 700 } }, async (p) => {
    await openEditor(p);
    assert.deepEqual((await p.calls("image:read")).map((c) => c.args), [["shot-ORIG.png"]]);
    // Crop to x 20..219, y 10..139, then move a corner: the frame ends at 200, 130.
    await drag(p, [20, 10], [220, 140]);
    await drag(p, [220, 140], [200, 130]);
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.press("x");
    await drag(p, [38, 28], [122, 52]);
    await p.page.keyboard.press("r");
    await p.page.keyboard.press("2");
    await drag(p, [30, 60], [100, 90]);
    await p.page.keyboard.press("a");
    await drag(p, [150, 60], [120, 80]);
    await p.page.keyboard.press("m");
    await p.page.keyboard.press("4");
    await drag(p, [25, 100], [190, 120]);
    await p.page.keyboard.press("t");
    const spot = await at(p, 130, 20);
    await p.page.mouse.click(spot.x, spot.y);
    await p.page.keyboard.type("Let op");
    await p.page.keyboard.press("Enter");
    // Undo takes the label and the highlight away, redo brings the highlight back.
    await p.page.keyboard.press("Control+z");
    await p.page.keyboard.press("Control+z");
    await p.page.keyboard.press("Control+Shift+z");
    await p.page.keyboard.press("Control+s");
    await p.page.locator("#editor-stage").waitFor({ state: "hidden" });

    const [[original, png]] = await editCalls(p);
    assert.equal(original, "shot-ORIG.png");
    const picture = decodePng(png);
    assert.deepEqual([picture.width, picture.height], [180, 120], "the crop's size");
    assert.deepEqual(picture.chunks.filter((c) => ["tEXt", "zTXt", "iTXt", "eXIf"].includes(c)), [], "no text chunks");
    // Not one pixel of the red secret is left, and the redaction is solid black.
    for (let y = 0; y < picture.height; y++) {
      for (let x = 0; x < picture.width; x++) {
        const [r, g, b] = picture.at(x, y);
        assert.ok(!(r > 200 && g < 60 && b < 60), `no secret pixel at ${x},${y}`);
        if (inside({ x: 38 - 20, y: 28 - 10, w: 84, h: 24 }, x, y)) assert.deepEqual([r, g, b], [0, 0, 0]);
      }
    }
    // The highlight over the green band darkens it (multiply) but keeps it green.
    const [hr, hg, hb] = picture.at(100, 100);
    assert.ok(hg > hr && hg > hb && hg < 160, `highlighted band ${[hr, hg, hb]}`);

    const saved = (await p.lastSaved()).chapters[0];
    assert.equal(saved.image, "shot-EDIT1.png");
    assert.equal(saved.edit.original, "shot-ORIG.png");
    assert.deepEqual(stepTypes(saved.edit), ["crop", "redact", "rect", "arrow", "marker"]);
    assert.deepEqual(saved.edit.steps[0], { type: "crop", x: 20, y: 10, w: 180, h: 120 });
    assert.equal(saved.edit.steps[2].color, "#0b5cad", "the second colour");
    // The original stays: nothing is given up.
    assert.deepEqual(await p.calls("image:delete"), []);
    // The viewer shows the edited picture and offers the original back.
    assert.ok(await p.page.getByRole("button", { name: "Origineel herstellen" }).isVisible());
    assert.match(await p.page.locator("#viewer-image").getAttribute("src"), /shot-EDIT1\.png$/);
  });
});

test("Escape and Annuleren leave the chapter as it was", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-ORIG.png" })] };
  await withPage({ doc, answers, viewport: { width: 900, height: 700 } }, async (p) => {
    for (const how of ["Escape", "Annuleren"]) {
      await openEditor(p);
      await p.page.keyboard.press("x");
      await drag(p, [10, 10], [60, 60]);
      if (how === "Escape") await p.page.keyboard.press("Escape");
      else await p.page.getByRole("button", { name: "Annuleren" }).click();
      await p.page.locator("#editor-stage").waitFor({ state: "hidden" });
      assert.ok(await p.page.locator("#viewer").evaluate((d) => d.open), `${how}: the viewer stays open`);
      await p.page.keyboard.press("Escape");
      await p.page.locator("#viewer").waitFor({ state: "hidden" });
    }
    assert.deepEqual(await editCalls(p), []);
    assert.deepEqual(await p.calls("doc:save"), []);
  });
});

test("an edit reopens with its steps, changes without flattening, and the original comes back", async () => {
  const edit = { original: "shot-ORIG.png", steps: [{ type: "crop", x: 20, y: 10, w: 180, h: 120 },
    { type: "redact", x: 38, y: 28, w: 84, h: 24 }] };
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-EDIT1.png", edit })] };
  await withPage({ doc, answers, viewport: { width: 900, height: 700 } }, async (p) => {
    await openEditor(p);
    // The editor starts from the original, not from the edited picture.
    assert.deepEqual((await p.calls("image:read")).map((c) => c.args), [["shot-ORIG.png"]]);
    await p.page.evaluate(() => { window.__fake.answers["image:edit"] = { image: "shot-EDIT2.png" }; });
    await p.page.keyboard.press("Control+z");
    await p.page.getByRole("button", { name: "Opslaan" }).click();
    await p.page.locator("#editor-stage").waitFor({ state: "hidden" });
    const [[original, png]] = await editCalls(p);
    assert.equal(original, "shot-ORIG.png");
    const picture = decodePng(png);
    assert.deepEqual(picture.at(50, 30).slice(0, 3), [255, 0, 0], "without the redaction the original's pixels are back");
    let saved = (await p.lastSaved()).chapters[0];
    assert.equal(saved.image, "shot-EDIT2.png");
    assert.deepEqual(stepTypes(saved.edit), ["crop"]);
    // The replaced edit is given up; the store removes it after the save.
    assert.deepEqual((await p.calls("image:delete")).map((c) => c.args), [["shot-EDIT1.png"]]);

    await p.page.getByRole("button", { name: "Origineel herstellen" }).click();
    await p.waitForCalls("image:delete", 2);
    await p.page.waitForFunction(() => !window.__fake.calls.filter((c) => c.method === "doc:save").at(-1)?.args[0].chapters[0].edit);
    saved = (await p.lastSaved()).chapters[0];
    assert.equal(saved.image, "shot-ORIG.png");
    assert.equal(saved.edit, undefined);
    assert.deepEqual((await p.calls("image:delete")).map((c) => c.args).at(-1), ["shot-EDIT2.png"]);
    assert.ok(await p.page.getByRole("button", { name: "Origineel herstellen" }).isHidden());
    // The keys stay in the viewer, and the Escape that cancelled nothing
    // here still closes it.
    assert.ok(await p.page.locator("#viewer").evaluate((d) => d.contains(document.activeElement)));
    await p.page.keyboard.press("Escape");
    await p.page.locator("#viewer").waitFor({ state: "hidden" });
  });
});

test("a refused edit says why and changes nothing", async () => {
  const rows = [
    { name: "the image is gone", answers: { "image:read": { error: "Deze afbeelding staat niet (meer) in het huidige document. Er is niets veranderd." } },
      act: async () => {}, shown: "Deze afbeelding staat niet (meer) in het huidige document." },
    { name: "a crop without area", answers,
      act: async (p) => {
        const spot = await at(p, 50, 50);
        await p.page.mouse.click(spot.x, spot.y);
        await p.page.keyboard.press("Enter");
      },
      shown: "een bijsnijding zonder oppervlak kan niet" },
    { name: "the store refuses the picture",
      answers: { ...answers, "image:edit": { error: "De bewerkte afbeelding is te groot om te bewaren. Snijd haar kleiner bij; er is niets veranderd." } },
      act: async (p) => {
        await p.page.keyboard.press("x");
        await drag(p, [10, 10], [60, 60]);
        await p.page.keyboard.press("Control+s");
      },
      shown: "De bewerkte afbeelding is te groot om te bewaren." },
  ];
  for (const row of rows) {
    const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-ORIG.png" })] };
    await withPage({ doc, answers: row.answers, viewport: { width: 900, height: 700 } }, async (p) => {
      await p.page.getByRole("button", { name: "Afbeelding bekijken" }).click();
      await p.page.keyboard.press("e");
      await p.page.waitForFunction(() => !document.querySelector("#editor-message").hidden
        || document.querySelector("#editor-canvas").width > 0);
      await row.act(p);
      await p.page.locator("#editor-message", { hasText: row.shown }).waitFor();
      assert.deepEqual(await p.calls("doc:save"), [], row.name);
      assert.deepEqual(await p.calls("image:delete"), [], row.name);
    });
  }
});

test("a text label and an arrow are drawn in the chosen colour, as wide as the picture's density asks", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-ORIG.png" })] };
  await withPage({ doc, answers, viewport: { width: 900, height: 700 } }, async (p) => {
    await openEditor(p);
    await p.page.keyboard.press("t");
    await p.page.keyboard.press("3");
    const spot = await at(p, 130, 60);
    await p.page.mouse.click(spot.x, spot.y);
    await p.page.keyboard.type("Let op");
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.press("a");
    await drag(p, [20, 140], [100, 130]);
    await p.page.keyboard.press("Control+s");
    await p.page.locator("#editor-stage").waitFor({ state: "hidden" });
    const [[, png]] = await editCalls(p);
    const picture = decodePng(png);
    const green = (x0, y0, x1, y1) => {
      let n = 0;
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) {
        const [r, g, b] = picture.at(x, y);
        if (r < 60 && g > 100 && g < 150 && b < 80) n++;
      }
      return n;
    };
    assert.ok(green(130, 60, 200, 80) > 40, "the label's letters");
    assert.ok(green(20, 125, 100, 145) > 40, "the arrow");
    const steps = (await p.lastSaved()).chapters[0].edit.steps;
    assert.deepEqual(steps.map((s) => [s.type, s.color]), [["text", "#1b7f3a"], ["arrow", "#1b7f3a"]]);
    assert.equal(steps[0].text, "Let op");
    assert.deepEqual([steps[0].size, steps[1].width], [18, 3], "a picture of density 1");
  });
});
