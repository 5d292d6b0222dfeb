/*
 * Checks that bare http and https addresses in a note become links: anchor elements in HTML,
 * angle-bracket autolinks in Markdown. Each test sends a table of inputs through one function and
 * compares the whole output, so the text and markup around an address must come through unchanged.
 */
#include "export/web_addresses.h"

#include <gtest/gtest.h>

namespace pagelark::webaddress {
namespace {

// Where input and expected are equal, the case shows text that must be left alone.
struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(WebAddresses, BareAddressesInNoteHtmlBecomeLinksToThemselves) {
  // A full stop that closes the sentence stays outside the link. A closing bracket belongs to the
  // address only if it was opened inside it: "Kwak_(vogel)" keeps its own, and the outer one is
  // left out. An escaped ampersand is part of the address and is not escaped again in href, while
  // an escaped "<" ends it. The scheme matches in capitals too, but needs something after its
  // slashes.
  const Case cases[] = {
      {"in a sentence", "<p>Zie https://waarneming.nl voor meer.</p>",
       "<p>Zie <a href=\"https://waarneming.nl\">https://waarneming.nl</a> voor meer.</p>"},
      {"closing a sentence", "<p>Kijk op http://a.test/pad.</p>",
       "<p>Kijk op <a href=\"http://a.test/pad\">http://a.test/pad</a>.</p>"},
      {"in brackets, with its own brackets", "<p>(https://nl.wikipedia.org/wiki/Kwak_(vogel))</p>",
       "<p>(<a "
       "href=\"https://nl.wikipedia.org/wiki/Kwak_(vogel)\">https://nl.wikipedia.org/wiki/Kwak_(vogel)</a>)</p>"},
      {"query with an escaped ampersand", "<p>https://a.test/?q=1&amp;r=2&lt;</p>",
       "<p><a href=\"https://a.test/?q=1&amp;r=2\">https://a.test/?q=1&amp;r=2</a>&lt;</p>"},
      {"capitals and emphasis around it", "<li><b>HTTPS://B.TEST/x</b></li>",
       "<li><b><a href=\"HTTPS://B.TEST/x\">HTTPS://B.TEST/x</a></b></li>"},
      {"already a link",
       "<p><a href=\"https://c.test/\">https://c.test/</a> en <a href=\"/x\">zie https://d.test</a></p>",
       "<p><a href=\"https://c.test/\">https://c.test/</a> en <a href=\"/x\">zie https://d.test</a></p>"},
      {"in code", "<p><code>curl https://e.test/</code></p><pre>https://f.test/</pre>",
       "<p><code>curl https://e.test/</code></p><pre>https://f.test/</pre>"},
      {"in an attribute or comment", "<p title=\"https://g.test\"><!-- https://h.test --></p>",
       "<p title=\"https://g.test\"><!-- https://h.test --></p>"},
      {"not at a word's start", "<p>xhttps://i.test/ en https:// alleen</p>",
       "<p>xhttps://i.test/ en https:// alleen</p>"},
      {"other schemes stay text", "<p>ftp://j.test/ mailto:k@l.test</p>", "<p>ftp://j.test/ mailto:k@l.test</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linkInHtml(c.input), c.expected);
  }
}

TEST(WebAddresses, BareAddressesInNoteMarkdownBecomeAutolinks) {
  // Markdown does not process backslash escapes inside an autolink, so "\_" has to become "_" or
  // the backslash would end up in the address. Code spans and fenced blocks are skipped only up to
  // their end: an address after them is linked again. Closing asterisks stay outside the link.
  const Case cases[] = {
      {"in a sentence", "Zie https://waarneming.nl voor meer.", "Zie <https://waarneming.nl> voor meer."},
      {"closing a sentence", "Kijk op http://a.test/pad.", "Kijk op <http://a.test/pad>."},
      {"escapes undone inside", "https://a.test/kwak\\_vogel", "<https://a.test/kwak_vogel>"},
      {"already a link", "[https://c.test/](https://c.test/) en [zie](https://d.test)",
       "[https://c.test/](https://c.test/) en [zie](https://d.test)"},
      {"already an autolink", "<https://e.test/>", "<https://e.test/>"},
      {"in a code span", "`curl https://f.test/` en https://g.test", "`curl https://f.test/` en <https://g.test>"},
      {"in a fenced block", "```\nhttps://h.test/\n```\nhttps://i.test/",
       "```\nhttps://h.test/\n```\n<https://i.test/>"},
      {"in a list, bold", "-   **https://j.test/**", "-   **<https://j.test/>**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linkInMarkdown(c.input), c.expected);
  }
}

}  // namespace
}  // namespace pagelark::webaddress
