// The desktop part of the settings dialog: the watched screenshot folders,
// starting at login and the note on binding a hot key.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite } from "./harness.mjs";

const withPage = pageSuite();

const OWN = "/home/test/Afbeeldingen/Schermafbeeldingen";
const SCANS = "/home/test/Scans";
const HOT_KEY_NOTE = "Onder Wayland kan Pagelark geen eigen sneltoets vastleggen: kies in de toetsenbordinstellingen van je "
  + "bureaublad een sneltoets voor de opdracht “pagelark --toggle”.";

const folder = (path, state = "watched", standIn = null) => ({ path, state, standIn });

// What "desktop:status" and the changes answer.
function status(fields = {}) {
  return {
    folders: [folder(OWN)],
    chosen: false,
    startAtLogin: false,
    startAtLoginOffered: true,
    hotKey: true,
    hotKeyNote: null,
    ...fields,
  };
}

async function openSettings(p) {
  await p.page.getByRole("button", { name: "Meer" }).click();
  await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
  const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
  const section = dialog.getByRole("region", { name: "Mappen met schermafbeeldingen" });
  await section.waitFor();
  return { dialog, section };
}

// Each listed folder as it is shown: its path, its state and the label of its
// remove button (null without one).
const shownFolders = (p) => p.page.locator("#screenshot-folders > li").evaluateAll((items) => items.map((li) => ({
  path: li.querySelector(".path")?.textContent,
  state: li.querySelector(".state")?.textContent,
  remove: li.querySelector("button")?.getAttribute("aria-label") ?? null,
})));

const setAnswer = (p, method, answer) =>
  p.page.evaluate(([m, a]) => { window.__fake.answers[m] = a; }, [method, answer]);

test("the settings list every watched folder with its state, and only chosen folders can be removed", async () => {
  const cases = [
    { name: "the desktop's own folder, watched",
      status: status(),
      shown: [{ path: OWN, state: "wordt gevolgd", remove: null }] },
    { name: "chosen folders: watched, not there yet, not watchable",
      status: status({ chosen: true, folders: [folder(OWN), folder(SCANS, "missing"), folder("/mnt/usb", "unwatchable")] }),
      shown: [
        { path: OWN, state: "wordt gevolgd", remove: `Verwijderen (${OWN} niet meer volgen)` },
        { path: SCANS, state: "bestaat nog niet; Pagelark kijkt zodra hij er is", remove: `Verwijderen (${SCANS} niet meer volgen)` },
        { path: "/mnt/usb", state: "kan niet worden gevolgd", remove: "Verwijderen (/mnt/usb niet meer volgen)" },
      ] },
    { name: "a missing folder watched through a stand-in until it appears",
      status: status({ folders: [folder(OWN, "missing", "/home/test/Afbeeldingen")] }),
      shown: [{ path: OWN, state: "bestaat nog niet; Pagelark kijkt zodra hij er is; tot dan: /home/test/Afbeeldingen",
        remove: null }] },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": c.status } }, async (p) => {
      const { dialog } = await openSettings(p);
      assert.deepEqual(await shownFolders(p), c.shown, c.name);
      // The list takes the place of the single folder the dialog names otherwise.
      assert.equal(await dialog.getByText("/home/test/Afbeeldingen", { exact: true }).isVisible(), false, c.name);
      assert.equal(await dialog.getByText("Map met schermafbeeldingen", { exact: true }).isVisible(), false, c.name);
    });
  }
});

test("a screenshot folder refused for lying in the data folder stays named beside the reason", async () => {
  const why = "Deze map ligt in de gegevensmap van Pagelark en wordt daarom niet gevolgd: Pagelark zou zijn eigen kopieën "
    + "steeds opnieuw importeren. Kies een andere map voor schermafbeeldingen.";
  const refused = "/home/test/.local/share/pagelark/shots";
  const cases = [
    { name: "nothing else is watched", folders: [], chosen: false },
    { name: "a folder of one's own is watched instead", folders: [folder(SCANS)], chosen: true },
  ];
  for (const c of cases) {
    await withPage({ init: { screenshotDir: refused, screenshotDirRefusal: why },
      answers: { "desktop:status": status({ folders: c.folders, chosen: c.chosen }) } }, async (p) => {
      const { dialog } = await openSettings(p);
      assert.deepEqual((await shownFolders(p)).map((f) => f.path), c.folders.map((f) => f.path), c.name);
      assert.equal(await dialog.getByText(why).isVisible(), true, c.name);
      assert.equal(await dialog.getByText(refused, { exact: true }).isVisible(), true,
        `${c.name}: the reason names a folder the dialog shows`);
    });
  }
});

test("a native side without desktop settings leaves the dialog naming its single folder", async () => {
  const cases = [
    { name: "an answer without folders", answer: true },
    { name: "a refused status", answer: { __error: "Onbekende opdracht." } },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": c.answer } }, async (p) => {
      await p.page.getByRole("button", { name: "Meer" }).click();
      await p.page.getByRole("menuitem", { name: "Instellingen" }).click();
      const dialog = p.page.getByRole("dialog", { name: "Instellingen" });
      await p.waitForCalls("desktop:status", 1);
      await dialog.getByText("/home/test/Afbeeldingen", { exact: true }).waitFor();
      assert.equal(await p.page.locator("#desktop-settings").isHidden(), true, c.name);
      assert.equal(await p.page.getByRole("alert").count(), 0, c.name);
    });
  }
});

test("each opening of the dialog shows the folders as they are then", async () => {
  await withPage({ answers: { "desktop:status": status() } }, async (p) => {
    const { dialog } = await openSettings(p);
    assert.deepEqual((await shownFolders(p)).map((f) => f.state), ["wordt gevolgd"]);
    const asked = (await p.calls("desktop:status")).length;
    await dialog.getByRole("button", { name: "Sluiten", exact: true }).click();
    await setAnswer(p, "desktop:status", status({ folders: [folder(OWN, "missing")] }));
    await openSettings(p);
    await p.page.getByText("bestaat nog niet", { exact: false }).waitFor();
    assert.equal((await p.calls("desktop:status")).length, asked + 1, "the second opening asked again");
  });
});

test("Map toevoegen… asks the native side for a folder and shows the list it answers", async () => {
  const cases = [
    { name: "a folder is chosen",
      answer: status({ chosen: true, folders: [folder(OWN), folder(SCANS)] }),
      shown: [
        { path: OWN, state: "wordt gevolgd", remove: `Verwijderen (${OWN} niet meer volgen)` },
        { path: SCANS, state: "wordt gevolgd", remove: `Verwijderen (${SCANS} niet meer volgen)` },
      ] },
    { name: "the chooser is cancelled",
      answer: status(),
      shown: [{ path: OWN, state: "wordt gevolgd", remove: null }] },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": status(), "desktop:addFolder": c.answer } }, async (p) => {
      const { section } = await openSettings(p);
      await section.getByRole("button", { name: "Map toevoegen…" }).click();
      await p.waitForCalls("desktop:addFolder", 1);
      assert.deepEqual((await p.calls("desktop:addFolder"))[0].args, [], c.name);
      await p.page.waitForFunction((n) => document.querySelectorAll("#screenshot-folders > li").length === n, c.shown.length);
      assert.deepEqual(await shownFolders(p), c.shown, c.name);
    });
  }
});

test("removing a folder asks the native side with its path and shows the list it answers", async () => {
  const chosen = status({ chosen: true, folders: [folder(OWN), folder(SCANS, "missing")] });
  const cases = [
    { name: "one of two chosen folders", start: chosen, remove: SCANS,
      answer: status({ chosen: true, folders: [folder(OWN)] }),
      shown: [{ path: OWN, state: "wordt gevolgd", remove: `Verwijderen (${OWN} niet meer volgen)` }] },
    { name: "the last chosen folder brings back the desktop's own",
      start: status({ chosen: true, folders: [folder(SCANS)] }), remove: SCANS,
      answer: status(),
      shown: [{ path: OWN, state: "wordt gevolgd", remove: null }] },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": c.start, "desktop:removeFolder": c.answer } }, async (p) => {
      const { section } = await openSettings(p);
      await section.getByRole("button", { name: `${c.remove} niet meer volgen` }).click();
      await p.waitForCalls("desktop:removeFolder", 1);
      assert.deepEqual((await p.calls("desktop:removeFolder")).map((call) => call.args), [[c.remove]], c.name);
      await section.getByRole("button", { name: `${c.remove} niet meer volgen` }).waitFor({ state: "detached" });
      assert.deepEqual(await shownFolders(p), c.shown, c.name);
    });
  }
});

test("Starten bij aanmelden sends the box's value and shows the state the native side answers", async () => {
  const cases = [
    { name: "switched on", before: false, click: "check", sent: true, answered: true },
    { name: "switched off", before: true, click: "uncheck", sent: false, answered: false },
    { name: "switched on, but the native side keeps it off", before: false, click: "check", sent: true, answered: false },
  ];
  for (const c of cases) {
    const answers = {
      "desktop:status": status({ startAtLogin: c.before }),
      "desktop:startAtLogin": status({ startAtLogin: c.answered }),
    };
    await withPage({ answers, deferred: ["desktop:startAtLogin"] }, async (p) => {
      const { section } = await openSettings(p);
      const box = section.getByRole("checkbox", { name: "Starten bij aanmelden" });
      assert.equal(await box.isChecked(), c.before, c.name);
      await box.click();
      await p.waitForCalls("desktop:startAtLogin", 1);
      assert.deepEqual((await p.calls("desktop:startAtLogin")).map((call) => call.args), [[c.sent]], c.name);
      // The answer is shown as soon as it arrives, within the same turn.
      await p.page.evaluate(() => window.__fake.release(window.__fake.heldOpen("desktop:startAtLogin")[0].index));
      assert.equal(await box.isChecked(), c.answered, c.name);
    });
  }
});

test("the login box and the hot-key note are shown only where they apply", async () => {
  const cases = [
    { name: "a desktop that leaves hot keys to Pagelark, with the login entry offered",
      status: status({ startAtLoginOffered: true, hotKey: true, hotKeyNote: null }), loginShown: true, note: null },
    { name: "a Wayland desktop without the program to start at login",
      status: status({ startAtLoginOffered: false, hotKey: false, hotKeyNote: HOT_KEY_NOTE }), loginShown: false, note: HOT_KEY_NOTE },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": c.status } }, async (p) => {
      const { section } = await openSettings(p);
      assert.equal(await section.getByRole("checkbox", { name: "Starten bij aanmelden" }).isVisible(), c.loginShown, c.name);
      const note = p.page.locator("#hot-key-note");
      assert.equal(await note.isVisible(), c.note !== null, c.name);
      if (c.note) assert.equal(await note.textContent(), c.note, c.name);
    });
  }
});

test("a failed change is shown, and the settings then show the state the native side reports", async () => {
  const chosen = status({ chosen: true, folders: [folder(OWN), folder(SCANS)] });
  const cases = [
    { name: "a folder inside the data folder is refused",
      method: "desktop:addFolder", start: status(),
      act: (section) => section.getByRole("button", { name: "Map toevoegen…" }).click(),
      error: "Deze map ligt in de gegevensmap van Pagelark en wordt daarom niet gevolgd: Pagelark zou zijn eigen kopieën "
        + "steeds opnieuw importeren. Kies een andere map voor schermafbeeldingen.",
      after: status(),
      shown: { folders: [OWN], startAtLogin: false } },
    // The native side watches the new list even when it cannot store it.
    { name: "a removal that could not be stored",
      method: "desktop:removeFolder", start: chosen,
      act: (section) => section.getByRole("button", { name: `${SCANS} niet meer volgen` }).click(),
      error: "settings.json kan niet worden geschreven: geen ruimte meer op het apparaat.",
      after: status({ chosen: true, folders: [folder(OWN)] }),
      shown: { folders: [OWN], startAtLogin: false } },
    { name: "the login entry could not be written",
      method: "desktop:startAtLogin", start: status(),
      act: (section) => section.getByRole("checkbox", { name: "Starten bij aanmelden" }).click(),
      error: "De map autostart kan niet worden aangemaakt.",
      after: status(),
      shown: { folders: [OWN], startAtLogin: false } },
  ];
  for (const c of cases) {
    await withPage({ answers: { "desktop:status": c.start, [c.method]: { __error: c.error } } }, async (p) => {
      const { section } = await openSettings(p);
      await setAnswer(p, "desktop:status", c.after);
      await c.act(section);
      await p.waitForCalls(c.method, 1);
      await p.page.getByRole("alert").filter({ hasText: c.error }).waitFor();
      await p.waitForCalls("desktop:status", 2);
      await p.page.waitForFunction((n) => document.querySelectorAll("#screenshot-folders > li").length === n,
        c.shown.folders.length);
      assert.deepEqual((await shownFolders(p)).map((f) => f.path), c.shown.folders, c.name);
      await p.page.waitForFunction((on) => document.querySelector("#start-at-login").checked === on, c.shown.startAtLogin);
    });
  }
});
