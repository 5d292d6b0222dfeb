// The stored form of a chapter's text, without a browser: the editor's tree
// in, canonical HTML out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { sourceDir } from "./harness.mjs";

const require = createRequire(import.meta.url);
const markup = require(path.join(sourceDir, "web", "markup.js"));

// A small tree builder: h("p", "text", h("b", "bold")), attributes as an
// object in second place.
function h(tag, ...rest) {
  const attrs = rest.length && rest[0] && typeof rest[0] === "object" && !rest[0].tag ? rest.shift() : {};
  return { tag, attrs, children: rest };
}

test("the editor's HTML is stored with valid nesting and plain spaces", () => {
  const cases = [
    ["non-breaking spaces become spaces",
      [h("p", "Boodschappen\u00a0voor\u00a0", h("b", "zaterdag"), "\u00a0")],
      "<p>Boodschappen voor <b>zaterdag</b> </p>"],
    ["a list inside a paragraph is lifted out of it",
      [h("p", "voor", h("ul", h("li", "melk")), "na")],
      "<p>voor</p><ul><li>melk</li></ul><p>na</p>"],
    ["a paragraph that held only a list leaves no empty paragraph",
      [h("p", h("ul", h("li", "melk"), h("li", "brood")))],
      "<ul><li>melk</li><li>brood</li></ul>"],
    ["a heading inside a paragraph is lifted out",
      [h("p", h("h2", "Kop"), "tekst")],
      "<h2>Kop</h2><p>tekst</p>"],
    ["a list inside bold text splits the bold text",
      [h("p", h("b", "a", h("ol", h("li", "x")), "b"))],
      "<p><b>a</b></p><ol><li>x</li></ol><p><b>b</b></p>"],
    ["a list written right in a list joins the item before it",
      [h("ul", h("li", "a"), h("ul", h("li", "b")), h("li", "c"))],
      "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"],
    ["loose text in a list becomes an item",
      [h("ol", "los", h("li", "a"))],
      "<ol><li>los</li><li>a</li></ol>"],
    ["a list item outside a list gets a list",
      [h("p", h("li", "a")), h("li", "b")],
      "<ul><li>a</li><li>b</li></ul>"],
    ["text at the top level becomes a paragraph; line breaks stay",
      ["eerste", h("br"), "tweede", h("h3", "Kop")],
      "<p>eerste<br>tweede</p><h3>Kop</h3>"],
    ["a div is a paragraph, a span gives way to its text",
      [h("div", h("span", { style: "color:red" }, "rood")), h("div", h("br"))],
      "<p>rood</p>"],
    ["the placeholder break at the end of a paragraph goes, empty inline elements go",
      [h("p", "a", h("br")), h("p", h("b"), "c", h("br")), h("p", h("i", ""), "b")],
      "<p>a</p><p>c</p><p>b</p>"],
    ["an empty line between blocks stays one, also from a div or a heading; at either end it goes",
      [h("p", h("br")), h("p", "a"), h("p", h("br")), h("div", h("b"), h("br")), h("ul", h("li", "x")), h("h2", h("br")),
        h("p", "b"), h("p", h("br"))],
      "<p>a</p><p><br></p><p><br></p><ul><li>x</li></ul><p><br></p><p>b</p>"],
    ["a paragraph without even a line break shows nothing and goes",
      [h("p", "a"), h("p"), h("p", " "), h("p", "b")],
      "<p>a</p><p>b</p>"],
    ["strong and em are written as b and i",
      [h("p", h("strong", "s"), " ", h("em", "e"))],
      "<p><b>s</b> <i>e</i></p>"],
    ["web and mail links keep their address, other links only their text",
      [h("p", h("a", { href: "https://example.org/?a=1&b=\"2\"" }, "web"), h("a", { href: "javascript:alert(1)" }, "js"),
        h("a", { href: "mailto:a@b.nl" }, "mail"))],
      '<p><a href="https://example.org/?a=1&amp;b=&quot;2&quot;">web</a>js<a href="mailto:a@b.nl">mail</a></p>'],
    ["images, scripts and styles are dropped with their content",
      [h("p", "a", h("img", { src: "x" }), h("script", "alert(1)"), h("style", "p{}"), "b")],
      "<p>ab</p>"],
    ["text is escaped",
      [h("p", "1 < 2 & 3 > 2")],
      "<p>1 &lt; 2 &amp; 3 &gt; 2</p>"],
    ["white space between blocks goes",
      ["\n", h("p", "a"), "\n  ", h("p", "b"), "\n"],
      "<p>a</p><p>b</p>"],
    ["a list item holds text and a paragraph as they are",
      [h("ul", h("li", "a", h("p", "b")))],
      "<ul><li>a<p>b</p></li></ul>"],
    ["an empty list item (a new bullet) stays",
      [h("ul", h("li", "a"), h("li", h("br")))],
      "<ul><li>a</li><li><br></li></ul>"],
    ["a quote holds paragraphs",
      [h("blockquote", "citaat", h("ul", h("li", "x")))],
      "<blockquote><p>citaat</p><ul><li>x</li></ul></blockquote>"],
    ["web addresses written in the text become links; the sentence keeps its punctuation",
      [h("p", "Zie https://waarneming.nl, of (www.example.org/a_(b)). Meer: http://x.nl/?q=1&r=2."),
        h("ul", h("li", "kijk op https://example.org/pad"))],
      '<p>Zie <a href="https://waarneming.nl">https://waarneming.nl</a>, of (<a href="https://www.example.org/a_(b)">www.example.org/a_(b)</a>). '
      + 'Meer: <a href="http://x.nl/?q=1&amp;r=2">http://x.nl/?q=1&amp;r=2</a>.</p>'
      + '<ul><li>kijk op <a href="https://example.org/pad">https://example.org/pad</a></li></ul>'],
    ["an address in a link or in code stays as it is, one split over text nodes is found whole",
      [h("p", h("a", { href: "https://a.nl/" }, "https://b.nl"), " ", h("code", "https://c.nl"), " https://wa", "arneming.nl")],
      '<p><a href="https://a.nl/">https://b.nl</a> <code>https://c.nl</code> <a href="https://waarneming.nl">https://waarneming.nl</a></p>'],
    ["nothing stays nothing", [], ""],
  ];
  for (const [name, tree, html] of cases) {
    assert.equal(markup.canonicalHtml(tree), html, name);
  }
});

test("canonical HTML stays as it is when normalised again", () => {
  const trees = [
    [h("p", "voor", h("ul", h("li", "melk", h("ul", h("li", "half")))), "na")],
    [h("p", h("b", "a", h("i", "b")), h("br"), "c"), h("h2", "d")],
  ];
  for (const tree of trees) {
    const once = markup.normalise(tree);
    assert.deepEqual(markup.normalise(once), once);
  }
});
