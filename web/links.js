// Web addresses in chapters: which ones the page makes clickable, how a
// chapter names the page it came from, and what a typed link becomes.
// Loaded as a classic script (Pagelark.links) and as a CommonJS module by
// the tests.
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else (root.Pagelark = root.Pagelark || {}).links = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  function isWebAddress(url) {
    try {
      const parsed = new URL(url);
      return parsed.protocol === "http:" || parsed.protocol === "https:";
    } catch {
      return false;
    }
  }

  // The source line of a chapter: the page title, else the host name, else
  // the address as it stands.
  function sourceLabel(chapter) {
    if (chapter.pageTitle && chapter.pageTitle.trim()) return chapter.pageTitle.trim();
    try {
      return new URL(chapter.url).hostname || chapter.url;
    } catch {
      return chapter.url ?? "";
    }
  }

  // The address a link typed into the link form points to: without a scheme
  // it is taken as a web address; only web and mail addresses are accepted
  // (null otherwise).
  function linkAddress(typed) {
    let address = String(typed ?? "").trim();
    if (address && !/^[a-z][a-z0-9+.-]*:/i.test(address)) address = `https://${address}`;
    return address && /^(https?:|mailto:)/i.test(address) ? address : null;
  }

  return { isWebAddress, sourceLabel, linkAddress };
});
