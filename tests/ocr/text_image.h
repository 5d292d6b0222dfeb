#pragma once

// Pictures of real text, drawn with Pango on Cairo, with the place of every
// word, for the recognition tests and the benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace pagelark::testing {

struct DrawnWord {
  std::string text;
  // The word's logical box in pixels (the line's full height).
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct TextPicture {
  std::string png;
  int width = 0;
  int height = 0;
  std::vector<DrawnWord> words;
};

struct TextStyle {
  std::string font = "DejaVu Sans 20px";
  std::uint32_t background = 0xFFFFFFFF;  // ARGB
  std::uint32_t ink = 0xFF202020;         // ARGB
};

// Draws `lines` one below the other from (margin, margin) on a picture of
// width x height and returns it as PNG (with alpha when the background is
// not opaque).
TextPicture drawText(int width, int height, const std::vector<std::string>& lines, const TextStyle& style = {},
                     int margin = 40);

// A piece of text drawn at a place of its own, in a font of its own, as a
// web page sets headings, table cells and menu items apart.
struct PlacedText {
  std::string text;
  std::string font = "DejaVu Sans 20px";
  int x = 0;
  int y = 0;
  std::uint32_t ink = 0xFF202020;  // ARGB
};

// A filled rectangle, such as a table's cell border or a menu's divider.
struct Rule {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  std::uint32_t ink = 0xFF999999;  // ARGB
};

// Draws every piece with its top left corner at its place on a picture of
// width x height filled with `background` (ARGB), then the rules, and returns
// it as PNG.
TextPicture drawPlaced(int width, int height, const std::vector<PlacedText>& pieces,
                       std::uint32_t background = 0xFFFFFFFF, const std::vector<Rule>& rules = {});

}  // namespace pagelark::testing
