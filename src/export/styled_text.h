#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagelark::styled {

// An sRGB colour with components from 0 to 1.
struct Color {
  double red = 0, green = 0, blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// #281c22: the ink of the title, the chapter text and the fallback text.
inline constexpr Color ink{40 / 255.0, 28 / 255.0, 34 / 255.0};
// #59474b: the colour of the source line.
inline constexpr Color muted{89 / 255.0, 71 / 255.0, 75 / 255.0};
// The colour of links in imported HTML.
inline constexpr Color link{0x1f / 255.0, 0x5f / 255.0, 0xa8 / 255.0};

// The look of a piece of text. Sizes are in points.
struct Style {
  std::string family = "Sans";
  double size = 15;
  int weight = 400;  // 400 regular, 600 semibold, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  Color color = ink;
  std::string href;  // the address this text links to, as written, or ""

  friend bool operator==(const Style&, const Style&) = default;
};

// A byte range of a block's text with its style.
struct Run {
  size_t start = 0;
  size_t end = 0;
  Style style;
};

// A paragraph-like piece of text laid out in a column of its own: a
// paragraph, a heading, a list item. Line feeds inside `text` are forced
// line breaks.
struct Block {
  std::string text;        // valid UTF-8
  std::vector<Run> runs;   // cover `text` in order, without gaps
  Style style;             // the block's own style: empty lines and the marker use it
  double spaceBefore = 0;  // distance to the block above; ignored for the first block
  double indent = 0;       // from the left edge of the frame
  double rightIndent = 0;  // from the right edge of the frame
  double lineHeight = 0;   // a multiple of `style.size`; 0 takes the font's own
  std::string marker;      // a bullet or number set left of the first line, or ""
};

// Formatted text: blocks from top to bottom. No blocks means no text.
struct StyledText {
  std::vector<Block> blocks;
  bool empty() const { return blocks.empty(); }
};

// `text` in one style without paragraph formatting; line feeds break lines.
// Empty text gives no blocks. Invalid UTF-8 and NUL characters are replaced.
StyledText plain(std::string_view text, const Style& style);

// The formatted text of an HTML document under this style sheet:
//   body{font:15px/1.5 sans-serif;color:#281c22} p{margin:0 0 5px}
//   h1{font-size:20px} h2{font-size:17px} h3{font-size:15px}
//   ul,ol{margin:3px 0 8px}
// together with the usual defaults of a browser (bold headings, list
// indents and markers, italic emphasis, monospaced code, underlined links).
// The text of a link carries its "href" in `Style::href`.
// Elements it does not know keep their text; scripts, styles, the head and
// comments never show. Nothing when the text cannot be parsed as HTML.
std::optional<StyledText> fromHTML(std::string_view html);

}  // namespace pagelark::styled
