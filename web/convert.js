// The forms a chapter's text takes: HTML cleaned of everything but structure,
// and Markdown for the store and the exports (Pagelark.convert).
(() => {
  "use strict";
  const PL = window.Pagelark;

  // Text that enters from outside keeps only its structure: paragraphs,
  // headings, lists, emphasis and web links. Everything else, scripts, event
  // attributes, styles and images included, is dropped.
  const TEXT_POLICY = {
    ALLOWED_TAGS: ["p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "b", "strong",
      "i", "em", "u", "s", "a", "blockquote", "code", "pre"],
    ALLOWED_ATTR: ["href"],
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:)/i,
  };

  function clean(html) {
    return window.DOMPurify.sanitize(String(html ?? ""), TEXT_POLICY);
  }

  const turndown = new window.TurndownService({
    headingStyle: "atx",
    bulletListMarker: "-",
    codeBlockStyle: "fenced",
    emDelimiter: "*",
  });

  // List items as "- item" and "1. item", with continuation lines indented
  // under the text, instead of Turndown's wider default.
  turndown.addRule("listItem", {
    filter: "li",
    replacement(content, node, options) {
      const parent = node.parentNode;
      let prefix = `${options.bulletListMarker} `;
      if (parent.nodeName === "OL") {
        const start = Number(parent.getAttribute("start")) || 1;
        prefix = `${start + Array.prototype.indexOf.call(parent.children, node)}. `;
      }
      const body = content.replace(/^\n+/, "").replace(/\n+$/, "\n").replace(/\n/gm, `\n${" ".repeat(prefix.length)}`);
      return prefix + body + (node.nextSibling && !/\n$/.test(body) ? "\n" : "");
    },
  });

  // An empty line between paragraphs (<p><br></p>) stays one: Markdown
  // joins blank lines, so it is written as a paragraph of a non-breaking
  // space, which every Markdown reader shows as an empty line.
  turndown.addRule("emptyLine", {
    filter: (node) => node.nodeName === "P" && node.textContent.trim() === ""
      && Array.from(node.childNodes).every((child) => child.nodeName === "BR"),
    replacement: () => "\n\n&nbsp;\n\n",
  });

  // The editor's content as the plain tree that Pagelark.markup reads.
  function treeOf(node) {
    const nodes = [];
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) nodes.push(child.data);
      else if (child.nodeType === Node.ELEMENT_NODE) {
        const attrs = child.localName === "a" && child.hasAttribute("href") ? { href: child.getAttribute("href") } : {};
        nodes.push({ tag: child.localName, attrs, children: treeOf(child) });
      }
    }
    return nodes;
  }

  // What is stored of an editor's content: canonical HTML (see markup.js).
  function storedHtml(editor) {
    return PL.markup.canonicalHtml(treeOf(editor));
  }

  function toMarkdown(html) {
    return html ? turndown.turndown(html) : "";
  }

  // Plain text as paragraphs: a blank line starts a new one, a single line
  // break stays a line break.
  function textToHtml(text) {
    const box = document.createElement("div");
    for (const part of String(text).split(/\n{2,}/)) {
      if (!part.trim()) continue;
      const p = document.createElement("p");
      p.textContent = part;
      box.append(p);
    }
    return box.innerHTML.replace(/\n/g, "<br>");
  }

  // The html and md fields of a chapter made from plain text.
  function textFields(text) {
    const html = textToHtml(text);
    return { html, md: toMarkdown(html) };
  }

  PL.convert = { clean, storedHtml, toMarkdown, textToHtml, textFields };
})();
