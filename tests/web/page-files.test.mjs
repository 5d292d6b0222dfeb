// The page's files: what index.html loads is what the build copies and
// installs, and nothing in web/ is left out of either.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { sourceDir, webDir } from "./harness.mjs";

const web = path.join(sourceDir, "web");

async function pageFilesInBuild() {
  const text = await readFile(path.join(web, "CMakeLists.txt"), "utf8");
  const list = text.match(/set\(PAGELARK_PAGE_FILES\s+([^)]*)\)/);
  assert.ok(list, "web/CMakeLists.txt names the page files");
  return list[1].split(/\s+/).filter(Boolean);
}

async function pageFilesInWeb(dir = web, prefix = "") {
  const names = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) names.push(...await pageFilesInWeb(path.join(dir, entry.name), `${name}/`));
    else if (/\.(html|js|css|svg)$/.test(entry.name)) names.push(name);
  }
  return names;
}

test("the build copies every page file that index.html loads, and every file in web/", async () => {
  const html = await readFile(path.join(web, "index.html"), "utf8");
  const loaded = Array.from(html.matchAll(/<(?:script[^>]*\ssrc|link[^>]*\shref)="([^"]+)"/g), (m) => m[1])
    .filter((name) => !name.startsWith("vendor/"));
  const built = await pageFilesInBuild();
  // bridge.js is injected by the shell (and the page tests) before the page loads.
  for (const name of loaded) assert.ok(built.includes(name), `${name} is loaded but not in web/CMakeLists.txt`);
  assert.equal(new Set(loaded).size, loaded.length, "index.html loads each file once");
  assert.deepEqual((await pageFilesInWeb()).sort(), [...built].sort(), "web/ holds exactly the listed files");
  assert.deepEqual(built.filter((n) => n.endsWith(".js") && n !== "bridge.js").sort(),
    loaded.filter((n) => n.endsWith(".js")).sort(), "index.html loads every listed script");
});

// A rule left open swallows every rule after it without any error, so a
// style sheet's braces must close where they open.
test("every style sheet closes each rule it opens", async () => {
  for (const name of (await pageFilesInWeb()).filter((n) => n.endsWith(".css"))) {
    const text = (await readFile(path.join(web, name), "utf8")).replace(/\/\*[\s\S]*?\*\//g, "").replace(/"[^"]*"|'[^']*'/g, "");
    let depth = 0;
    let maxDepth = 0;
    for (const ch of text) {
      if (ch === "{") maxDepth = Math.max(maxDepth, ++depth);
      else if (ch === "}") depth -= 1;
      assert.ok(depth >= 0, `${name} closes a rule it never opened`);
    }
    assert.equal(depth, 0, `${name} leaves a rule open`);
    // The page uses no nesting; only @media and similar blocks hold rules.
    assert.ok(maxDepth <= 2, `${name} nests rules ${maxDepth} deep: a closing brace is missing`);
  }
});

// The app loads the page as the build joined it: one script and one style
// sheet holding every file of web/ that index.html names, in its order, the
// scripts marked data-later in a script of their own that is only fetched
// ahead, and the libraries as they are.
test("the built page loads the joined scripts and style sheet, which hold every file in order", async () => {
  const source = await readFile(path.join(web, "index.html"), "utf8");
  const built = await readFile(path.join(webDir, "index.html"), "utf8");
  const addresses = (html, pattern) => Array.from(html.matchAll(pattern), (m) => m[1]);
  const scripts = /<script defer src="([^"]+)"/g;
  const later = /<script defer data-later src="([^"]+)"/g;
  const styles = /<link rel="stylesheet" href="([^"]+)"/g;
  const vendor = addresses(source, scripts).filter((n) => n.startsWith("vendor/"));
  assert.deepEqual(addresses(built, scripts), [...vendor, "page.js"]);
  assert.deepEqual(addresses(built, /<link rel="preload" as="script" data-later href="([^"]+)"/g), ["later.js"]);
  assert.deepEqual(addresses(built, later), []);
  assert.deepEqual(addresses(built, styles), ["page.css"]);
  const joins = [
    ["page.js", addresses(source, scripts).filter((n) => !n.startsWith("vendor/"))],
    ["later.js", addresses(source, later)],
    ["page.css", addresses(source, styles)],
  ];
  for (const [joined, names] of joins) {
    assert.ok(names.length > 0, `index.html names files for ${joined}`);
    const text = await readFile(path.join(webDir, joined), "utf8");
    let from = 0;
    for (const name of names) {
      const own = await readFile(path.join(web, name), "utf8");
      const at = text.indexOf(own, from);
      assert.ok(at >= from, `${joined} holds ${name} whole, after the files before it`);
      from = at + own.length;
    }
  }
  // Everything else of the page stays as written.
  const strip = (html) => html.replace(/<script[^>]*\ssrc="[^"]+"><\/script>\n|<link[^>]*\shref="[^"]+">\n/g, "");
  assert.equal(strip(built), strip(source));
});
