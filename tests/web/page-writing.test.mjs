// Writing comfortably: undo and redo, Markdown typing shortcuts, what is
// stored of the text, the caret after a new document and the title, the
// order of a chapter's parts, nothing hidden behind the formatting bar,
// pasting from the system clipboard, the screenshot viewer, and the menus.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, chapter, CREATED, pngBase64 } from "./harness.mjs";

const withPage = pageSuite();

const savedChapter = (p, id) => p.page.evaluate((chapterId) => {
  const saves = window.__fake.calls.filter((c) => c.method === "doc:save");
  return saves.length ? saves.at(-1).args[0].chapters.find((c) => c.id === chapterId) ?? null : null;
}, id);

async function settled(p) {
  await p.page.waitForFunction(() => document.body.dataset.save === "saved");
}

test("Ctrl+Z undoes typing in a text, Ctrl+Shift+Z and Ctrl+Y redo it, and the saved text follows", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("a")] } }, async (p) => {
    const text = p.page.locator('.chapter[data-id="a"] .text');
    await text.click();
    await p.page.keyboard.type("een");
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.type("twee");
    await settled(p);
    const steps = [
      ["Control+z", (t) => !t.includes("twee")],
      ["Control+Shift+Z", (t) => t.includes("twee")],
      ["Control+z", (t) => !t.includes("twee")],
      ["Control+y", (t) => t.includes("twee")],
    ];
    for (const [key, holds] of steps) {
      await p.page.keyboard.press(key);
      assert.ok(holds(await text.innerText()), `${key} in the text`);
      await p.page.waitForFunction(() => document.body.dataset.save === "saved");
    }
    await p.page.keyboard.press("Control+z");
    await p.page.waitForFunction(() => {
      const saves = window.__fake.calls.filter((c) => c.method === "doc:save");
      return !saves.at(-1).args[0].chapters[0].md.includes("twee");
    });
    const words = (t) => t.replace(/\s+/g, " ").trim();
    assert.equal(words((await savedChapter(p, "a")).md), words(await text.innerText()), "the saved text is the text shown");
  });
});

test("Ctrl+Z right after a deletion brings the chapter back; after typing it undoes the typing", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p>Een</p>", md: "Een" }), chapter("b", { html: "<p>Twee</p>", md: "Twee" })] };
  await withPage({ doc, clock: new Date(2026, 11, 16, 10) }, async (p) => {
    const first = p.page.locator('.chapter[data-id="a"]');
    await first.hover();
    await first.getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
    assert.ok(await first.isHidden());
    await p.page.keyboard.press("Control+z");
    assert.ok(await first.isVisible(), "Ctrl+Z restores the deleted chapter");
    assert.equal(await p.page.getByText("Hoofdstuk verwijderd.").count(), 0, "its message goes with it");
    await p.page.clock.runFor(10_000);
    assert.deepEqual(await p.calls("image:delete"), []);

    await first.hover();
    await first.getByRole("button", { name: "Hoofdstuk verwijderen" }).click();
    // The focus went to the next chapter; typing there is the newer action.
    await p.page.keyboard.type("!");
    await p.page.keyboard.press("Control+z");
    assert.ok(await first.isHidden(), "the deletion stays");
    assert.equal(await p.page.locator('.chapter[data-id="b"] .text').innerText(), "Twee");
  });
});

test("a double click on a delete button deletes one chapter, not also the next", async () => {
  const doc = { created: CREATED, chapters: [chapter("a"), chapter("b"), chapter("c")] };
  await withPage({ doc }, async (p) => {
    const first = p.page.locator('.chapter[data-id="a"]');
    await first.hover();
    await first.getByRole("button", { name: "Hoofdstuk verwijderen" }).dblclick();
    assert.deepEqual(await p.page.locator(".chapter:not([hidden])").evaluateAll((els) => els.map((e) => e.dataset.id)), ["b", "c"]);
  });
});

test("Markdown marks at the start of a paragraph make headings and lists", async () => {
  const cases = [
    ["## Boodschappen", /^<h2>Boodschappen<\/h2>$/, "## Boodschappen"],
    ["# Titel", /^<h1>Titel<\/h1>$/, "# Titel"],
    ["- melk", /^<ul><li>melk<\/li><\/ul>$/, "- melk"],
    ["* melk", /^<ul><li>melk<\/li><\/ul>$/, "- melk"],
    ["1. melk", /^<ol><li>melk<\/li><\/ol>$/, "1. melk"],
    ["a ## b", /^<p>a ## b<\/p>$/, "a ## b"],
  ];
  for (const [typed, html, md] of cases) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("a")] } }, async (p) => {
      await p.page.locator(".chapter .text").click();
      await p.page.keyboard.type(typed);
      await settled(p);
      const saved = await savedChapter(p, "a");
      assert.match(saved.html, html, typed);
      assert.equal(saved.md, md, typed);
    });
  }
});

test("Markdown marks work at the start of every line, also after a list ended with Enter twice", async () => {
  // Each step: what is typed, then Enter twice (which ends a list and leaves
  // an empty line after a paragraph).
  const steps = ["- een", "1. stap een", "* ster", "1) stap twee", "- streep", "### kop3", "## kop2", "regel"];
  await withPage({ doc: { created: CREATED, chapters: [chapter("a")] } }, async (p) => {
    const text = p.page.locator(".chapter .text");
    await text.click();
    for (const typed of steps) {
      await p.page.keyboard.type(typed);
      await p.page.keyboard.press("Enter");
      if (!typed.startsWith("#")) await p.page.keyboard.press("Enter");
    }
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.type("na twee lege regels");
    await settled(p);
    const saved = await savedChapter(p, "a");
    assert.equal(saved.html, "<ul><li>een</li></ul><ol><li>stap een</li></ol><ul><li>ster</li></ul>"
      + "<ol><li>stap twee</li></ol><ul><li>streep</li></ul><h3>kop3</h3><h2>kop2</h2>"
      + "<p>regel</p><p><br></p><p><br></p><p>na twee lege regels</p>");
    assert.equal(saved.md, "- een\n\n1. stap een\n\n- ster\n\n1. stap twee\n\n- streep\n\n### kop3\n\n## kop2\n\n"
      + "regel\n\n&nbsp;\n\n&nbsp;\n\nna twee lege regels");
    assert.equal(await text.innerHTML(), saved.html, "the editor shows what is stored");
  });
});

test("a web address typed in a text becomes a link in the window and in what is saved", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("a")] } }, async (p) => {
    const text = p.page.locator(".chapter .text");
    await text.click();
    await p.page.keyboard.type("Zie https://waarneming.nl, en www.example.org");
    await p.page.keyboard.press("Enter");
    await p.page.keyboard.type("klaar");
    await settled(p);
    const html = '<p>Zie <a href="https://waarneming.nl">https://waarneming.nl</a>, en '
      + '<a href="https://www.example.org">www.example.org</a></p><p>klaar</p>';
    assert.deepEqual(await text.locator("a").evaluateAll((links) => links.map((a) => [a.getAttribute("href"), a.textContent])),
      [["https://waarneming.nl", "https://waarneming.nl"], ["https://www.example.org", "www.example.org"]],
      "the window shows the links, without the punctuation after them");
    const saved = await savedChapter(p, "a");
    assert.equal(saved.html, html);
    assert.equal(saved.md, "Zie [https://waarneming.nl](https://waarneming.nl), en [www.example.org](https://www.example.org)\n\nklaar");
  });
});

test("what is stored of a text has plain spaces and valid nesting", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("a")] } }, async (p) => {
    await p.page.locator(".chapter .text").click();
    // What an engine's editing leaves behind: a list inside a paragraph,
    // non-breaking spaces, a span with a style.
    await p.page.evaluate(() => {
      const editor = document.querySelector(".chapter .text");
      const paragraph = document.createElement("p");
      paragraph.append("Lijst\u00a0voor\u00a0");
      const span = document.createElement("span");
      span.style.color = "red";
      span.textContent = "vandaag";
      paragraph.append(span);
      const list = document.createElement("ul");
      list.innerHTML = "<li>melk&nbsp;&nbsp;</li>";
      paragraph.append(list);
      editor.replaceChildren(paragraph);
      editor.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "x" }));
    });
    await settled(p);
    const saved = await savedChapter(p, "a");
    assert.equal(saved.html, "<p>Lijst voor vandaag</p><ul><li>melk  </li></ul>");
    assert.equal(saved.md, "Lijst voor vandaag\n\n- melk");
    assert.ok(!saved.md.includes("\u00a0"));
  });
});

test("a chapter shows its text, then its screenshot, then its source", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p>Notitie</p>", md: "Notitie", image: "shot-1.png", url: "https://example.org/", pageTitle: "Voorbeeld" })] };
  await withPage({ doc }, async (p) => {
    const order = await p.page.locator('.chapter[data-id="a"] > :not([hidden])').evaluateAll((els) => els.map((e) => e.className));
    assert.deepEqual(order, ["chapter-tools", "text", "shot", "source"]);
  });
});

test("a screenshot taken right after a new document fills its first, empty chapter", async () => {
  const fresh = { created: new Date(2026, 11, 17, 8).getTime(), chapters: [] };
  await withPage({ doc: { created: CREATED, chapters: [] }, answers: { "doc:new": fresh } }, async (p) => {
    await p.page.getByRole("button", { name: "Meer" }).click();
    await p.page.getByRole("menuitem", { name: "Nieuw document" }).click();
    await p.page.locator(".chapter").waitFor();
    await p.emit("shot:new", { image: "shot-N.png", url: "https://example.org/", pageTitle: "Voorbeeld" });
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c.method === "doc:save")
      .some((c) => c.args[0].chapters.some((x) => x.image === "shot-N.png")));
    const saved = await p.lastSaved();
    assert.equal(saved.chapters.length, 1);
    assert.equal(saved.chapters[0].image, "shot-N.png");
    assert.equal(await p.page.locator(".chapter").count(), 1);
  });
});

test("Enter in the title goes on to the writing", async () => {
  const cases = [
    { chapters: [chapter("a", { html: "<p>Bestaand</p>", md: "Bestaand" })], typed: "Nieuw ", expect: /^Nieuw Bestaand/ },
    { chapters: [], typed: "Eerste", expect: /^Eerste$/ },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: c.chapters } }, async (p) => {
      const title = p.page.getByRole("textbox", { name: "Titel van het document" });
      await title.click();
      await p.page.keyboard.press("Enter");
      await p.page.keyboard.type(c.typed);
      assert.equal(await title.inputValue(), "Notities 16 december 2026 om 09:30");
      assert.match(await p.page.locator(".chapter .text").first().innerText(), c.expect);
    });
  }
});

test("in the empty window, typing starts the first chapter; Space on its button stays a press", async () => {
  const cases = [
    { what: "nothing focused", focus: () => document.activeElement?.blur(), keys: ["Hallo"], text: "Hallo", chapters: 1 },
    { what: "a button of the bar", focus: () => document.querySelector("#voice").focus(), keys: ["Hallo"],
      text: "Hallo", chapters: 1 },
    { what: "Space on the start button", focus: () => document.querySelector("#empty-start").focus(), keys: [" "],
      text: "", chapters: 1 },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: [] } }, async (p) => {
      await p.page.evaluate((focus) => (0, eval)(`(${focus})`)(), c.focus.toString());
      for (const keys of c.keys) await p.page.keyboard.type(keys);
      await p.waitForCalls("doc:save", 1);
      const texts = await p.page.locator(".chapter .text").allInnerTexts();
      assert.equal(texts.length, c.chapters, c.what);
      assert.equal(texts[0].trim(), c.text, c.what);
    });
  }
  // Typing in the title of an empty document stays in the title.
  await withPage({ doc: { created: CREATED, chapters: [] } }, async (p) => {
    const title = p.page.getByRole("textbox", { name: "Titel van het document" });
    await title.fill("");
    await p.page.keyboard.type("Plan");
    assert.equal(await title.inputValue(), "Plan");
    assert.equal(await p.page.locator(".chapter").count(), 0);
  });
});

// Where the caret is drawn and where the visible part of the chapter list
// ends: above the formatting bar when it shows.
const caretPlace = (page) => page.evaluate(() => {
  const selection = getSelection();
  const range = selection.getRangeAt(0).cloneRange();
  range.collapse(false);
  let box = range.getClientRects()[0];
  if (!box) box = (selection.focusNode.nodeType === 1 ? selection.focusNode : selection.focusNode.parentElement).getBoundingClientRect();
  const scroller = document.getElementById("scroller").getBoundingClientRect();
  const bar = document.getElementById("formatbar");
  return {
    top: box.top,
    bottom: box.bottom,
    visibleTop: scroller.top,
    visibleBottom: Math.min(scroller.bottom, bar.hidden ? Infinity : bar.getBoundingClientRect().top),
  };
});

function assertCaretShown(place, what) {
  assert.ok(place.bottom <= place.visibleBottom && place.top >= place.visibleTop,
    `${what}: the caret (${place.top}–${place.bottom}) lies in the visible part (${place.visibleTop}–${place.visibleBottom})`);
}

test("what is being written is never behind the formatting bar, also in the smallest window", async () => {
  const lines = "<p>regel</p>".repeat(12);
  const tall = pngBase64(200, 600);
  for (const viewport of [{ width: 280, height: 250 }, { width: 331, height: 630 }]) {
    const doc = { created: CREATED, chapters: [chapter("a", { html: lines, md: "regel" }), chapter("b", { html: lines, md: "regel" })] };
    await withPage({ doc, viewport, init: { imageBase: "data:image/png;base64," } }, async (p) => {
      // Typing at the end of the last chapter.
      await p.page.locator('.chapter[data-id="b"] .text').click();
      await p.page.keyboard.press("Control+End");
      await p.page.keyboard.press("Enter");
      await p.page.keyboard.type("onderaan");
      assertCaretShown(await caretPlace(p.page), "typing at the end");
      // A chapter made with Ctrl+Enter.
      await p.page.keyboard.press("Control+Enter");
      await p.page.keyboard.type("nieuw hoofdstuk");
      assertCaretShown(await caretPlace(p.page), "Ctrl+Enter");
      // A new screenshot while typing: the caret stays where it is and stays
      // in view, also once the image has loaded.
      await p.emit("shot:new", { image: tall, url: "https://example.org/", pageTitle: "Lang" });
      await p.page.waitForFunction(() => Array.from(document.querySelectorAll(".shot img")).every((i) => i.complete && i.naturalWidth));
      await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assertCaretShown(await caretPlace(p.page), "new screenshot");
      const inShot = await p.page.evaluate(() => document.activeElement.closest(".chapter").querySelector(".shot img") !== null);
      assert.ok(!inShot, "the screenshot did not take the caret from the chapter being written");
    });
  }
});

test("Alt+Down and Alt+Up keep the moved chapter's text with the caret in view", async () => {
  const tall = pngBase64(200, 900);
  const doc = { created: CREATED, chapters: ["a", "b", "c"].map((id) => chapter(id, { html: `<p>Tekst ${id}</p>`, md: `Tekst ${id}`, image: tall })) };
  await withPage({ doc, viewport: { width: 331, height: 500 }, init: { imageBase: "data:image/png;base64," } }, async (p) => {
    await p.page.waitForFunction(() => Array.from(document.querySelectorAll(".shot img")).every((i) => i.complete && i.naturalWidth));
    await p.page.evaluate(() => { document.getElementById("scroller").scrollTop = 0; });
    await p.page.locator('.chapter[data-id="a"] .text').click();
    for (const [key, order] of [["Alt+ArrowDown", ["b", "a", "c"]], ["Alt+ArrowDown", ["b", "c", "a"]], ["Alt+ArrowUp", ["b", "a", "c"]]]) {
      await p.page.keyboard.press(key);
      assert.deepEqual(await p.page.locator(".chapter").evaluateAll((els) => els.map((e) => e.dataset.id)), order, key);
      assertCaretShown(await caretPlace(p.page), `${key} to place ${order.indexOf("a") + 1}`);
    }
  });
});

test("Ctrl+V pastes an image that the system clipboard holds, also outside a text", async () => {
  const cases = [
    { name: "in an empty window", doc: [], focus: null, after: ["shot-PASTED.png"] },
    { name: "in a text, with nothing the page can read", doc: [chapter("a"), chapter("b")], focus: '.chapter[data-id="a"] .text', after: ["a", "shot-PASTED.png", "b"] },
    { name: "in a text, with a picture in a format the store does not keep", doc: [chapter("a"), chapter("b")], focus: '.chapter[data-id="a"] .text', offered: "image/bmp", after: ["a", "shot-PASTED.png", "b"] },
  ];
  for (const c of cases) {
    await withPage({ doc: { created: CREATED, chapters: c.doc }, answers: { "clipboard:paste": { image: "shot-PASTED.png" } } }, async (p) => {
      if (c.focus) {
        await p.page.locator(c.focus).click();
        await p.page.evaluate((offered) => {
          const data = new DataTransfer();
          if (offered) data.items.add(new File([new Uint8Array([66, 77, 0, 0])], "klembord", { type: offered }));
          document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        }, c.offered ?? null);
      } else {
        await p.page.keyboard.press("Control+v");
      }
      await p.waitForCalls("doc:save", 1);
      assert.equal((await p.calls("clipboard:paste")).length, 1, c.name);
      assert.equal((await p.calls("image:paste")).length, 0, c.name);
      assert.deepEqual((await p.lastSaved()).chapters.map((x) => x.image ?? x.id), c.after, c.name);
    });
  }
  await withPage({ doc: { created: CREATED, chapters: [] }, answers: { "clipboard:paste": null } }, async (p) => {
    await p.page.keyboard.press("Control+v");
    await p.page.getByText("Op het klembord staat geen afbeelding.").waitFor();
    assert.equal(await p.page.locator(".chapter").count(), 0);
  });
});

test("1 in the viewer shows the real size around the point under the pointer, else from the top left", async () => {
  const image = pngBase64(2400, 1800);
  const doc = { created: CREATED, chapters: [chapter("a", { image, pageTitle: "Groot" })] };
  for (const withPointer of [true, false]) {
    await withPage({ doc, init: { imageBase: "data:image/png;base64," } }, async (p) => {
      await p.page.getByRole("button", { name: "Afbeelding bekijken" }).click();
      await p.page.waitForFunction(() => /^\d+%$/.test(document.getElementById("viewer-level").textContent));
      const box = await p.page.locator("#viewer-image").boundingBox();
      // A point three quarters across and down the fitted image.
      const at = { x: box.x + box.width * 0.75, y: box.y + box.height * 0.75 };
      if (withPointer) await p.page.mouse.move(at.x, at.y);
      await p.page.keyboard.press("1");
      assert.equal(await p.page.locator("#viewer-level").textContent(), "100%");
      const after = await p.page.locator("#viewer-image").boundingBox();
      if (withPointer) {
        // The image point under the pointer (1800, 1350) is still there.
        assert.ok(Math.abs(after.x + 1800 - at.x) <= 2 && Math.abs(after.y + 1350 - at.y) <= 2,
          `the point under the pointer moved: image at ${after.x},${after.y}, pointer at ${at.x},${at.y}`);
      } else {
        const stage = await p.page.locator("#viewer-stage").evaluate((el) => ({ left: el.scrollLeft, top: el.scrollTop }));
        assert.deepEqual(stage, { left: 0, top: 0 }, "the top left corner shows");
      }
    });
  }
});

test("the screenshot viewer fits, zooms and scrolls the image, and Escape closes it", async () => {
  const image = pngBase64(1200, 900);
  const doc = { created: CREATED, chapters: [chapter("a", { image, pageTitle: "Groot" })] };
  await withPage({ doc, init: { imageBase: "data:image/png;base64," } }, async (p) => {
    await p.page.getByRole("button", { name: "Afbeelding van Groot bekijken" }).click();
    const level = p.page.locator("#viewer-level");
    await p.page.waitForFunction(() => document.getElementById("viewer-level").textContent !== "");
    const fitted = await level.textContent();
    const fittedWidth = await p.page.locator("#viewer-image").evaluate((img) => img.getBoundingClientRect().width);
    assert.ok(fittedWidth <= 331, "fitted to the window");
    await p.page.keyboard.press("1");
    assert.equal(await level.textContent(), "100%");
    const stage = p.page.locator("#viewer-stage");
    assert.ok(await stage.evaluate((s) => s.scrollWidth > s.clientWidth), "at its own size it scrolls");
    await p.page.getByRole("button", { name: "Verkleinen" }).click();
    assert.equal(await level.textContent(), "80%");
    await p.page.getByRole("button", { name: "Passend maken" }).click();
    assert.equal(await level.textContent(), fitted);
    await p.page.mouse.move(160, 300);
    await p.page.keyboard.down("Control");
    await p.page.mouse.wheel(0, -100);
    await p.page.keyboard.up("Control");
    assert.notEqual(await level.textContent(), fitted, "Ctrl+wheel zooms");
    await p.page.keyboard.press("Escape");
    await p.page.getByRole("dialog", { name: "Afbeelding" }).waitFor({ state: "hidden" });
    assert.equal((await p.calls("window:hide")).length, 0, "Escape closes the viewer, not the window");
  });
});

test("a menu's button keeps its tooltip aside while the menu is open", async () => {
  await withPage({ doc: { created: CREATED, chapters: [chapter("a", { image: "shot-1.png" })] } }, async (p) => {
    const button = p.page.getByRole("button", { name: "Exporteren" });
    await button.click();
    assert.equal(await button.getAttribute("title"), null);
    await p.page.keyboard.press("Escape");
    assert.equal(await button.getAttribute("title"), "Exporteren");
    const shot = p.page.locator(".shot");
    await shot.click({ button: "right" });
    assert.equal(await shot.getAttribute("title"), null);
    await p.page.keyboard.press("Escape");
    assert.match(await shot.getAttribute("title"), /^Bekijken/);
  });
});

test("a stored export can be opened or shown in its folder from its message", async () => {
  for (const [label, method] of [["Openen", "export:open"], ["Map tonen", "export:show"]]) {
    await withPage({ doc: { created: CREATED, chapters: [chapter("a", { html: "<p>x</p>", md: "x" })] } }, async (p) => {
      await p.page.getByRole("button", { name: "Exporteren" }).click();
      await p.page.getByRole("menuitem", { name: "PDF" }).click();
      await p.page.getByText("Bewaard als “notities.pdf” in de map test.").waitFor();
      await p.page.getByRole("button", { name: label, exact: true }).click();
      await p.waitForCalls(method, 1);
      assert.deepEqual((await p.calls(method))[0].args, ["/home/test/notities.pdf"]);
    });
  }
});

test("every Tab stop shows that it has the focus, and no ring is cut off", async () => {
  const doc = { created: CREATED, chapters: [chapter("a", { html: "<p>x</p>", md: "x", image: "shot-1.png", url: "https://example.org/", pageTitle: "Voorbeeld" }), chapter("b")] };
  await withPage({ doc }, async (p) => {
    await p.page.locator("#title").focus();
    const seen = [];
    for (let i = 0; i < 30; i++) {
      await p.page.keyboard.press("Tab");
      const stop = await p.page.evaluate(() => {
        const el = document.activeElement;
        if (el === document.body) return null;
        const style = getComputedStyle(el);
        const ring = style.outlineStyle !== "none" ? parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset) : 0;
        const marked = ring > 0 || style.boxShadow !== "none";
        const box = el.getBoundingClientRect();
        let cut = null;
        for (let up = el.parentElement; up && ring > 0; up = up.parentElement) {
          const s = getComputedStyle(up);
          if (s.overflowX === "visible" && s.overflowY === "visible") continue;
          const clip = up.getBoundingClientRect();
          if (box.left - ring < clip.left - 0.5 || box.right + ring > clip.right + 0.5 || box.top - ring < clip.top - 0.5
              || box.bottom + ring > clip.bottom + 0.5) cut = up.className || up.tagName;
          break;
        }
        return { name: el.getAttribute("aria-label") || el.textContent.trim(), marked, cut };
      });
      if (!stop) break;
      seen.push(stop.name);
      assert.ok(stop.marked, `${stop.name} shows no focus`);
      assert.equal(stop.cut, null, `${stop.name}: its focus ring is cut off`);
    }
    assert.ok(seen.includes("Voorbeeld") && seen.includes("Afbeelding van Voorbeeld bekijken"), seen.join(", "));
  });
});
