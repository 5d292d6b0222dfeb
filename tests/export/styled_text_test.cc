/*
 * Turns small HTML bodies and one raw string into styled text and checks the blocks, runs and
 * styles that result. The HTML tests go through parse, which wraps a body in a whole page; texts
 * and styleOf then reduce the result to the part a test compares. Offsets in runs are byte
 * positions in the block's text, so accented letters and replacement characters count for more
 * than one.
 */
#include "export/styled_text.h"

#include <gtest/gtest.h>

namespace pagelark::styled {
namespace {

// A failed parse is recorded here and gives an empty StyledText, so the caller goes on to compare
// against no blocks instead of dereferencing an empty optional. The style element in the head also
// checks that its contents do not leak into the text.
StyledText parse(const std::string& body) {
  std::optional<StyledText> text = fromHTML("<html><head><style>p{}</style></head><body>" + body + "</body></html>");
  EXPECT_TRUE(text.has_value());
  return text ? *text : StyledText{};
}

std::vector<std::string> texts(const StyledText& text) {
  std::vector<std::string> out;
  for (const Block& block : text.blocks) out.push_back(block.text);
  return out;
}

// The style of the first run that covers `needle` in any block.
std::optional<Style> styleOf(const StyledText& text, const std::string& needle) {
  for (const Block& block : text.blocks) {
    size_t at = block.text.find(needle);
    if (at == std::string::npos) continue;
    for (const styled::Run& run : block.runs) {
      // Runs are half-open, and only the first byte of the needle decides. A needle that starts
      // with a space therefore reports the style of that space.
      if (run.start <= at && at < run.end) return run.style;
    }
  }
  return std::nullopt;
}

TEST(StyledText, BlocksAndTheirTextFollowBrowserWhiteSpaceRules) {
  struct Case {
    const char* html;
    std::vector<std::string> blocks;
  };
  // Spaces on both sides of a line break disappear, and a break at the end of a paragraph adds no
  // line. A paragraph holding only a break still gives one empty block, while one with nothing but
  // white space gives none. Table cells in a row share a block, joined by a space.
  const Case cases[] = {
      {"<p>een</p><p>twee</p>", {"een", "twee"}},
      {"<p>  veel \n\t  ruimte   hier </p>", {"veel ruimte hier"}},
      {"<p>a<br>b</p>", {"a\nb"}},
      {"<p>regel <br> volgende</p>", {"regel\nvolgende"}},
      {"<p>slot<br></p>", {"slot"}},
      {"<p><br></p>", {""}},
      {"<p></p><p>  </p>", {}},
      {"los <b>vet</b> <i>schuin</i>", {"los vet schuin"}},
      {"&amp; &lt;tag&gt; &quot;", {"& <tag> \""}},
      {"<script>geheim()</script><style>p{}</style><!-- verborgen -->zichtbaar", {"zichtbaar"}},
      {"<onbekend>blijft <x-y>staan</x-y></onbekend>", {"blijft staan"}},
      {"<pre>  a\n    b</pre>", {"  a\n    b"}},
      {"<div>voor<p>midden</p>na</div>", {"voor", "midden", "na"}},
      {"<table><tr><td>a</td><td>b</td></tr></table>", {"a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    StyledText text = parse(c.html);
    EXPECT_EQ(texts(text), c.blocks);
    for (const Block& block : text.blocks) {
      // The runs must tile the text without gaps or overlaps: the first starts at 0, each next one
      // where the previous ended, and the last ends at the text's size. For "los vet schuin" that
      // is 14.
      size_t covered = 0;
      for (const styled::Run& run : block.runs) {
        EXPECT_EQ(run.start, covered);
        covered = run.end;
      }
      EXPECT_EQ(covered, block.text.size());
    }
  }
}

TEST(StyledText, InlineElementsAndHeadingsFollowTheStyleSheet) {
  StyledText text = parse(
      "<h1>Eén</h1><h2>Twee</h2><h3>Drie</h3><p>gewoon <b>vet</b> <strong>sterk</strong> <i>schuin</i> "
      "<em>nadruk</em> <u>onder</u> <code>code</code> <a href='https://a.test'>link</a> <a>anker</a></p>");
  struct Case {
    const char* text;
    double size;
    int weight;
    bool italic, underline;
    const char* family;
    Color color;
  };
  // The third heading has the size of body text and differs only in weight. An anchor without href
  // must look like ordinary text, not like a link.
  const Case cases[] = {
      {"Eén", 20, 700, false, false, "Sans", ink},   {"Twee", 17, 700, false, false, "Sans", ink},
      {"Drie", 15, 700, false, false, "Sans", ink},  {"gewoon", 15, 400, false, false, "Sans", ink},
      {"vet", 15, 700, false, false, "Sans", ink},   {"sterk", 15, 700, false, false, "Sans", ink},
      {"schuin", 15, 400, true, false, "Sans", ink}, {"nadruk", 15, 400, true, false, "Sans", ink},
      {"onder", 15, 400, false, true, "Sans", ink},  {"code", 15, 400, false, false, "Monospace", ink},
      {"link", 15, 400, false, true, "Sans", link},  {"anker", 15, 400, false, false, "Sans", ink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Style> style = styleOf(text, c.text);
    // The style is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(style);
    EXPECT_EQ(style->size, c.size);
    EXPECT_EQ(style->weight, c.weight);
    EXPECT_EQ(style->italic, c.italic);
    EXPECT_EQ(style->underline, c.underline);
    EXPECT_EQ(style->family, c.family);
    EXPECT_EQ(style->color, c.color);
  }
  // The space before a link is not part of the link.
  std::optional<Style> space = styleOf(text, " link");
  ASSERT_TRUE(space);
  EXPECT_FALSE(space->underline);
  // Headings are held to the same line height as the paragraph.
  for (const Block& block : text.blocks) EXPECT_EQ(block.lineHeight, 1.5);
}

TEST(StyledText, ParagraphAndListSpacingIndentsAndMarkers) {
  StyledText text = parse(
      "<p>een</p><p>twee</p><ul><li>punt</li><li>nog<ul><li>binnen</li></ul></li></ul>"
      "<ol start='3'><li>drie</li><li>vier</li></ol><p>slot</p>");
  // Ends the test on a wrong block count, since the checks below index up to b[7].
  ASSERT_EQ(texts(text), (std::vector<std::string>{"een", "twee", "punt", "nog", "binnen", "drie", "vier", "slot"}));
  const std::vector<Block>& b = text.blocks;
  EXPECT_EQ(b[1].spaceBefore, 5);  // p margin-bottom
  // Touching margins give the larger value, so 5 and 3 make 5 and not 8.
  EXPECT_EQ(b[2].spaceBefore, 5);  // collapsed with the list's 3 on top
  EXPECT_EQ(b[4].spaceBefore, 3);  // nested list
  EXPECT_EQ(b[5].spaceBefore, 8);  // after the lists
  EXPECT_EQ(b[7].spaceBefore, 8);
  // The bullet depends on the depth of the list: a filled one outside, a hollow one for the nested
  // item.
  EXPECT_EQ(b[2].marker, "\u2022");
  EXPECT_EQ(b[4].marker, "\u25E6");
  // Numbering begins at the list's start attribute, so its two items get 3 and 4.
  EXPECT_EQ(b[5].marker, "3.");
  EXPECT_EQ(b[6].marker, "4.");
  EXPECT_EQ(b[7].marker, "");
  EXPECT_EQ(b[0].indent, 0);
  // Only the order of the indents is fixed, not their amounts: deeper items stand further in, and
  // text after the lists returns to 0.
  EXPECT_GT(b[2].indent, 0);
  EXPECT_GT(b[4].indent, b[2].indent);
  EXPECT_EQ(b[7].indent, 0);
}

TEST(StyledText, PlainTextKeepsItsLinesAndCleansBadBytes) {
  Style style;
  style.size = 11;
  EXPECT_TRUE(plain("", style).empty());
  // The explicit length of 7 keeps the zero byte and what follows it; built from the bare literal,
  // the string would stop after "b".
  StyledText text = plain(std::string("a\n\nb\0c\xFF", 7), style);
  ASSERT_EQ(text.blocks.size(), 1u);
  EXPECT_EQ(text.blocks[0].text, "a\n\nb\uFFFDc\uFFFD");
  ASSERT_EQ(text.blocks[0].runs.size(), 1u);
  // Each bad byte grows into a three-byte U+FFFD, so the 7 input bytes become 11. The run has to
  // end at the cleaned length, not at the input's.
  EXPECT_EQ(text.blocks[0].runs[0].end, text.blocks[0].text.size());
  EXPECT_EQ(text.blocks[0].runs[0].style.size, 11);
  EXPECT_EQ(text.blocks[0].lineHeight, 0);
}

}  // namespace
}  // namespace pagelark::styled
