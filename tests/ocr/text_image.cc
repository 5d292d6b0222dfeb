/*
 * Draws text into an in-memory Cairo image through Pango and returns it as PNG bytes, with the
 * pixel box of each space-separated word. Both public functions fill the background, set a font on
 * one shared layout and pass it to drawLine, which draws and measures with that same layout, so
 * the boxes belong to the pixels. Layout and context are released before finishPng encodes and
 * frees the surface; nothing can be drawn after that.
 */
#include "ocr/text_image.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <stdexcept>

namespace pagelark::testing {
namespace {

void setColour(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws `line` with `layout` at (x, y) and adds the box of each of its
// words, from its first character's left edge to its last character's
// right edge, to `words`. Returns the line's height.
int drawLine(cairo_t* cr, PangoLayout* layout, const std::string& line, int x, int y, std::uint32_t ink,
             std::vector<DrawnWord>& words) {
  pango_layout_set_text(layout, line.c_str(), int(line.size()));
  setColour(cr, ink);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  int lineHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &lineHeight);
  // Offsets are bytes, as Pango's index calls want. Repeated spaces give an empty stretch, which
  // is skipped: "a  b" yields 0 to 1, 2 to 2 (no word) and 3 to 4.
  for (std::size_t start = 0; start < line.size();) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) {
      PangoRectangle first, last;
      pango_layout_index_to_pos(layout, int(start), &first);
      // Steps back to the first byte of the last character, since end - 1 can fall inside a
      // multi-byte one: for "é", end is 2 and the index is 0.
      const char* lastChar = g_utf8_find_prev_char(line.c_str(), line.c_str() + end);
      pango_layout_index_to_pos(layout, int(lastChar - line.c_str()), &last);
      int left = PANGO_PIXELS(first.x);
      int right = PANGO_PIXELS(last.x + last.width);
      words.push_back(DrawnWord{line.substr(start, end - start), x + left, y, right - left, lineHeight});
    }
    start = end + 1;
  }
  return lineHeight;
}

void setFont(PangoLayout* layout, const std::string& description) {
  PangoFontDescription* font = pango_font_description_from_string(description.c_str());
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
}

// Takes over the caller's reference to the surface and releases it before the status check, so the
// throw does not leak it.
std::string finishPng(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendPng, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("PNG could not be written");
  return png;
}

}  // namespace

TextPicture drawPlaced(int width, int height, const std::vector<PlacedText>& pieces, std::uint32_t background,
                       const std::vector<Rule>& rules) {
  TextPicture picture;
  picture.width = width;
  picture.height = height;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // SOURCE replaces the pixels, so a translucent background keeps its own alpha; OVER then blends
  // the ink onto it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  setColour(cr, background);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  for (const PlacedText& piece : pieces) {
    setFont(layout, piece.font);
    drawLine(cr, layout, piece.text, piece.x, piece.y, piece.ink, picture.words);
  }
  for (const Rule& rule : rules) {
    setColour(cr, rule.ink);
    cairo_rectangle(cr, rule.x, rule.y, rule.width, rule.height);
    cairo_fill(cr);
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  picture.png = finishPng(surface);
  return picture;
}

TextPicture drawText(int width, int height, const std::vector<std::string>& lines, const TextStyle& style, int margin) {
  TextPicture picture;
  picture.width = width;
  picture.height = height;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  setColour(cr, style.background);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  setFont(layout, style.font);
  // Kept as a double so fractions add up: with line heights of 24 the lines start at 40, 78, 116
  // and 155, where steps cut to 38 would end at 154.
  double y = margin;
  for (const std::string& line : lines) {
    int lineHeight = drawLine(cr, layout, line, margin, int(y), style.ink, picture.words);
    y += lineHeight * 1.6;
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  picture.png = finishPng(surface);
  return picture;
}

}  // namespace pagelark::testing
