// What enters the note window from outside: pasted and dropped images and HTML.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, transfer, chapter, CREATED, PNG_BASE64 } from "./harness.mjs";

const withPage = pageSuite();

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
  // A picture of another format is not sent as it is: the native side reads
  // the system clipboard and converts it, or says why it cannot.
  const cases = [
    { answers: { "image:paste": { error: "Kies een geldige PNG- of JPEG-afbeelding." } }, type: "image/png", shown: "Kies een geldige PNG- of JPEG-afbeelding.", asked: true },
    { answers: { "image:paste": { error: "Onleesbaar bestand" } }, type: "image/jpeg", shown: "Onleesbaar bestand", asked: true },
    { answers: { "image:paste": { image: "shot-never.gif" }, "clipboard:paste": { error: "Kies een geldige PNG- of JPEG-afbeelding." } }, type: "image/gif", shown: "Kies een geldige PNG- of JPEG-afbeelding.", asked: false },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("c1")] }, answers: c.answers }, async (p) => {
      await transfer(p.page, "paste", { files: [{ base64: PNG_BASE64, name: "x", type: c.type }] });
      await p.page.getByRole("alert").filter({ hasText: c.shown }).waitFor();
      assert.equal((await p.calls("image:paste")).length, c.asked ? 1 : 0);
      assert.equal((await p.calls("clipboard:paste")).length, c.asked ? 0 : 1);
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
  const ids = attacks.map((_, i) => `c${i}`);
  for (const kind of ["paste", "drop", "stored"]) {
    const chapters = attacks.map((html, i) => chapter(ids[i], kind === "stored" ? { html, md: "Hallo" } : {}));
    await withPage({ doc: { created: CREATED, chapters } }, async (p) => {
      if (kind !== "stored") {
        for (const [i, html] of attacks.entries()) {
          await transfer(p.page, kind, { html, text: "Hallo", selector: `.chapter[data-id="${ids[i]}"] .text` });
        }
        await p.page.keyboard.press("Escape");
        await p.page.waitForFunction(() => document.body.dataset.save === "saved");
      }
      for (const id of ids) await p.page.locator(`.chapter[data-id="${id}"] .text`).hover();
      const shown = await p.page.evaluate(() => ({
        ran: window.__ran ?? null,
        html: Array.from(document.querySelectorAll(".chapter .text"), (e) => e.innerHTML),
      }));
      assert.equal(shown.ran, null, kind);
      for (const [i, html] of shown.html.entries()) {
        assert.match(html, /Hallo/, `${kind}: ${attacks[i]}`);
        assert.doesNotMatch(html, /onerror|onmouseover|<script|<img|<iframe|javascript:|style=/i, `${kind}: ${html}`);
      }
      if (kind !== "stored") {
        for (const saved of (await p.lastSaved()).chapters) {
          assert.doesNotMatch(saved.html, /onerror|onmouseover|<script|<img|<iframe|javascript:/i);
          assert.match(saved.md, /Hallo/);
        }
      }
    });
  }
});
