// The stored form of a chapter's text, apart from the DOM. The editor's HTML
// arrives here as a plain tree (text nodes are strings, elements are
// { tag, attrs, children }) and leaves as canonical HTML: only the tags the
// page writes, valid nesting (no list or heading inside a paragraph, no list
// item outside a list), ordinary spaces instead of the engine's
// non-breaking ones, no empty inline elements, and web addresses written
// in the text as links. Loaded as a classic
// script (Pagelark.markup) and as a CommonJS module by the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).markup = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  // Elements that hold only text and inline elements.
  const TEXT_BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"]);
  const LISTS = new Set(["ul", "ol"]);
  const INLINE = new Set(["b", "strong", "i", "em", "u", "s", "a", "code"]);
  // Elements whose content is never text of the chapter.
  const DROPPED = new Set(["script", "style", "template", "img", "svg", "iframe", "object", "embed", "video",
    "audio", "canvas", "input", "button", "select", "textarea", "head", "title", "meta", "link"]);
  const WEB_LINK = /^(?:https?:|mailto:)/i;

  const isText = (node) => typeof node === "string";
  const isBlock = (node) => !isText(node) && (TEXT_BLOCKS.has(node.tag) || LISTS.has(node.tag)
    || node.tag === "li" || node.tag === "blockquote");

  function element(tag, children, attrs = {}) {
    return { tag, attrs, children };
  }

  // True when the nodes show nothing: no text but white space, no list.
  function blank(nodes) {
    return nodes.every((n) => (isText(n) ? n.trim() === "" : n.tag === "br" || (!LISTS.has(n.tag) && n.tag !== "li" && blank(n.children))));
  }

  // Splits `items` into runs of inline nodes, each wrapped by `wrap`, with
  // the blocks between them kept as they are, in order.
  function wrapRuns(items, wrap) {
    const out = [];
    let run = [];
    const end = () => {
      if (run.length) out.push(...wrap(run));
      run = [];
    };
    for (const item of items) {
      if (isBlock(item)) {
        end();
        out.push(item);
      } else {
        run.push(item);
      }
    }
    end();
    return out;
  }

  // A text block's content without the line break the engine keeps at its
  // end as a placeholder. A block that shows nothing but that break is an
  // empty line, which stays as one (<p><br></p>); a block without even that
  // shows nothing and is dropped.
  function textBlock(tag, run, attrs) {
    const content = run.slice();
    while (content.length > 1 && !isText(content.at(-1)) && content.at(-1).tag === "br") content.pop();
    if (!blank(content)) return [element(tag, content, attrs)];
    return content.some((n) => !isText(n) && n.tag === "br") ? [emptyLine()] : [];
  }

  const emptyLine = () => element("p", [element("br", [])]);
  const isEmptyLine = (node) => !isText(node) && node.tag === "p" && node.children.length === 1
    && !isText(node.children[0]) && node.children[0].tag === "br";

  // The normalised forms of one node: a list of inline nodes and blocks.
  function normaliseNode(node) {
    if (isText(node)) {
      const text = node.replace(/\u00a0/g, " ");
      return text ? [text] : [];
    }
    const tag = String(node.tag ?? "").toLowerCase();
    if (DROPPED.has(tag)) return [];
    const children = () => (node.children ?? []).flatMap(normaliseNode);
    if (tag === "br") return [element("br", [])];
    if (INLINE.has(tag)) {
      let attrs = {};
      if (tag === "a") {
        const href = String(node.attrs?.href ?? "").trim();
        if (!WEB_LINK.test(href)) return children();
        attrs = { href };
      }
      const tagName = tag === "strong" ? "b" : tag === "em" ? "i" : tag;
      return wrapRuns(children(), (run) => (emptyInline(run) ? [] : [element(tagName, run, attrs)]));
    }
    if (TEXT_BLOCKS.has(tag) || tag === "div") {
      const blockTag = tag === "div" ? "p" : tag;
      return wrapRuns(children(), (run) => textBlock(blockTag, run, {}));
    }
    if (LISTS.has(tag)) return list(tag, children());
    if (tag === "li") return [element("li", flow(children(), false))];
    if (tag === "blockquote") {
      const content = flow(children(), true);
      return content.length ? [element("blockquote", content)] : [];
    }
    // Anything else (span, font, body ...) gives way to its content.
    return children();
  }

  function emptyInline(run) {
    return run.every((n) => (isText(n) ? n === "" : n.tag !== "br" && emptyInline(n.children)));
  }

  // A list holds list items only: a list written right inside a list joins
  // the item before it, anything else becomes an item of its own.
  function list(tag, items) {
    const out = [];
    let loose = [];
    const endLoose = () => {
      if (loose.length && !blank(loose)) out.push(element("li", flow(loose, false)));
      loose = [];
    };
    for (const item of items) {
      if (!isText(item) && item.tag === "li") {
        endLoose();
        out.push(item);
      } else if (!isText(item) && LISTS.has(item.tag) && out.length && !loose.length) {
        out.at(-1).children.push(item);
      } else {
        loose.push(item);
      }
    }
    endLoose();
    return out.length ? [element(tag, out)] : [];
  }

  // Content that may hold blocks. With `paragraphs`, loose inline content
  // becomes paragraphs (the top level, quotes); in a list item it stays.
  function flow(items, paragraphs) {
    let out;
    if (paragraphs) {
      // Empty lines count between blocks, not before the first or after the
      // last: there they only hold the caret.
      out = wrapRuns(items, (run) => textBlock("p", run, {}));
      while (out.length && isEmptyLine(out[0])) out.shift();
      while (out.length && isEmptyLine(out.at(-1))) out.pop();
    } else {
      out = wrapRuns(items, (run) => (blank(run) && items.some(isBlock) ? [] : run));
      while (out.length > 1 && !isText(out.at(-1)) && out.at(-1).tag === "br") out.pop();
    }
    return adoptItems(out);
  }

  // List items left outside a list (a paragraph that held one) join a list.
  function adoptItems(nodes) {
    const out = [];
    for (const node of nodes) {
      const stray = !isText(node) && node.tag === "li";
      const previous = out.at(-1);
      if (stray && previous?.adopted) previous.children.push(node);
      else if (stray) out.push(Object.defineProperty(element("ul", [node]), "adopted", { value: true }));
      else out.push(node);
    }
    return out;
  }

  // The canonical tree of a chapter's text from the tree of the editor's
  // content (a list of nodes).
  function normalise(nodes) {
    return linkify(flow((nodes ?? []).flatMap(normaliseNode), true));
  }

  // A web address written in the text: "https://…", "http://…" or
  // "www.…", up to white space. Punctuation at its end belongs to the
  // sentence, a closing bracket too unless the address opened it.
  const ADDRESS = /(?:https?:\/\/|www\.)[^\s<>"]+/gi;

  // The address that `word` starts with, as { text, href }, or null.
  function webAddress(word) {
    let text = String(word ?? "");
    for (;;) {
      const trimmed = text.replace(/[.,;:!?'"]+$/, "");
      const count = (c) => trimmed.split(c).length - 1;
      const bracket = trimmed.endsWith(")") && count(")") > count("(") ? trimmed.slice(0, -1) : trimmed;
      if (bracket === text) break;
      text = bracket;
    }
    if (!/^(?:https?:\/\/|www\.)[^\s]*[a-z0-9]/i.test(text) || /^(?:https?:\/\/|www\.)$/i.test(text)) return null;
    const href = /^www\./i.test(text) ? `https://${text}` : text;
    return { text, href };
  }

  // Text with its web addresses as links.
  function linkText(text) {
    const out = [];
    let last = 0;
    for (const match of text.matchAll(ADDRESS)) {
      const found = webAddress(match[0]);
      if (!found) continue;
      if (match.index > last) out.push(text.slice(last, match.index));
      out.push(element("a", [found.text], { href: found.href }));
      last = match.index + found.text.length;
    }
    if (last < text.length) out.push(text.slice(last));
    return out;
  }

  // Web addresses typed as text become links, outside links and code.
  function linkify(nodes, inside = false) {
    // An engine may keep one word in several text nodes.
    const joined = [];
    for (const node of nodes) {
      if (isText(node) && isText(joined.at(-1))) joined[joined.length - 1] += node;
      else joined.push(node);
    }
    return joined.flatMap((node) => {
      if (isText(node)) return inside ? [node] : linkText(node);
      const keep = inside || node.tag === "a" || node.tag === "code" || node.tag === "pre";
      return [element(node.tag, linkify(node.children, keep), node.attrs)];
    });
  }

  const escapeText = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  const escapeAttr = (text) => escapeText(text).replace(/"/g, "&quot;");

  function serialise(nodes) {
    return nodes.map((node) => {
      if (isText(node)) return escapeText(node);
      if (node.tag === "br") return "<br>";
      const attrs = Object.entries(node.attrs ?? {}).map(([k, v]) => ` ${k}="${escapeAttr(String(v))}"`).join("");
      return `<${node.tag}${attrs}>${serialise(node.children)}</${node.tag}>`;
    }).join("");
  }

  // Canonical HTML from the editor's tree.
  function canonicalHtml(nodes) {
    return serialise(normalise(nodes));
  }

  return { normalise, serialise, canonicalHtml, webAddress };
});
