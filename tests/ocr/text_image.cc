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

}  // namespace

TextPicture drawText(int width, int height, const std::vector<std::string>& lines, const TextStyle& style,
                     int margin) {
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
  PangoFontDescription* font = pango_font_description_from_string(style.font.c_str());
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  double y = margin;
  for (const std::string& line : lines) {
    pango_layout_set_text(layout, line.c_str(), int(line.size()));
    setColour(cr, style.ink);
    cairo_move_to(cr, margin, y);
    pango_cairo_show_layout(cr, layout);
    int lineHeight = 0;
    pango_layout_get_pixel_size(layout, nullptr, &lineHeight);
    // Every word's box runs from its first character's left edge to its
    // last character's right edge.
    for (std::size_t start = 0; start < line.size();) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      if (end > start) {
        PangoRectangle first, last;
        pango_layout_index_to_pos(layout, int(start), &first);
        const char* lastChar = g_utf8_find_prev_char(line.c_str(), line.c_str() + end);
        pango_layout_index_to_pos(layout, int(lastChar - line.c_str()), &last);
        int left = PANGO_PIXELS(first.x);
        int right = PANGO_PIXELS(last.x + last.width);
        picture.words.push_back(DrawnWord{line.substr(start, end - start), margin + left, int(y), right - left,
                                          lineHeight});
      }
      start = end + 1;
    }
    y += lineHeight * 1.6;
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (cairo_surface_write_to_png_stream(surface, appendPng, &picture.png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("PNG could not be written");
  }
  cairo_surface_destroy(surface);
  return picture;
}

}  // namespace pagelark::testing
