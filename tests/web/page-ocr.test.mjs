// The text inside a screenshot: copied or shown from the screenshot's menu,
// and the setting that switches reading it off.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, chapter, CREATED } from "./harness.mjs";

const withPage = pageSuite();
const doc = { created: CREATED, chapters: [chapter("a", { image: "shot-1.png" })] };

async function fromMenu(p, item) {
  await p.page.getByRole("button", { name: "Afbeelding bekijken" }).click({ button: "right" });
  await p.page.getByRole("menuitem", { name: item }).click();
}

test("the screenshot's text is copied and shown through the native side", async () => {
  const answers = { "image:copyText": { ok: true }, "image:text": { text: "Pelikaan\nhaven", pending: false } };
  await withPage({ doc, answers }, async (p) => {
    await fromMenu(p, "Herkende tekst kopiëren");
    await p.page.getByText("Herkende tekst gekopieerd.").waitFor();
    await fromMenu(p, "Herkende tekst tonen…");
    const dialog = p.page.getByRole("dialog", { name: "Herkende tekst" });
    await dialog.getByText("Pelikaan").waitFor();
    // The dialog copies what it shows.
    await dialog.getByRole("button", { name: "Kopiëren" }).click();
    await p.waitForCalls("image:copyText", 2);
    await dialog.getByRole("button", { name: "Sluiten" }).click();
    assert.ok(await dialog.isHidden());
    const calls = (await p.calls()).filter((c) => c.method.startsWith("image:"));
    assert.deepEqual(calls, [
      { method: "image:copyText", args: ["shot-1.png"] },
      { method: "image:text", args: ["shot-1.png"] },
      { method: "image:copyText", args: ["shot-1.png"] },
    ]);
  });
});

test("the viewer shows the screenshot's text over itself and stays open behind it", async () => {
  const rows = [
    { name: "read", answer: { text: "Pelikaan\nhaven", pending: false }, shown: "Pelikaan" },
    { name: "still read", answer: { text: null, pending: true }, shown: "De tekst in deze afbeelding wordt nog herkend. Probeer het zo opnieuw." },
  ];
  for (const row of rows) {
    await withPage({ doc, answers: { "image:text": row.answer } }, async (p) => {
      await p.page.getByRole("button", { name: "Afbeelding bekijken" }).click();
      const viewer = p.page.getByRole("dialog", { name: "Afbeelding" });
      await viewer.waitFor();
      await viewer.getByRole("button", { name: "Herkende tekst tonen" }).click();
      const text = p.page.getByRole("dialog", { name: "Herkende tekst" });
      await text.getByText(row.shown).waitFor();
      await p.page.keyboard.press("Escape");
      await text.waitFor({ state: "hidden" });
      assert.ok(await viewer.isVisible(), `${row.name}: Escape closes the text, not the viewer`);
      await p.page.locator("#viewer-stage").press("t");
      await text.getByText(row.shown).waitFor();
      assert.deepEqual((await p.calls("image:text")).map((c) => c.args), [["shot-1.png"], ["shot-1.png"]], row.name);
    });
  }
});

test("a screenshot without text says whether it is still being read", async () => {
  const rows = [
    { name: "still read", answer: { text: null, pending: true }, message: "De tekst in deze afbeelding wordt nog herkend. Probeer het zo opnieuw." },
    { name: "no text", answer: { text: null, pending: false }, message: "In deze afbeelding is geen tekst herkend." },
  ];
  for (const row of rows) {
    const answers = { "image:copyText": { ok: false }, "image:text": row.answer };
    await withPage({ doc, answers }, async (p) => {
      await fromMenu(p, "Herkende tekst kopiëren");
      await p.page.getByText(row.message).waitFor();
      await fromMenu(p, "Herkende tekst tonen…");
      await p.page.getByText(row.message).first().waitFor();
      assert.ok(await p.page.getByRole("dialog", { name: "Herkende tekst" }).isHidden(), row.name);
    });
  }
});

test("the setting switches text recognition off through the bridge", async () => {
  const answers = { "settings:set": { trashOriginals: false, recognizeText: false } };
  await withPage({ answers }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
    const box = p.page.getByRole("dialog", { name: "Instellingen" }).getByRole("checkbox", { name: /Tekst/ });
    assert.ok(await box.isChecked());
    await box.uncheck();
    await p.waitForCalls("settings:set", 1);
    assert.deepEqual((await p.calls("settings:set"))[0].args, [{ recognizeText: false }]);
    assert.ok(!(await box.isChecked()));
  });
});
