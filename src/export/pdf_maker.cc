#include "export/pdf_maker.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/url.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "export/styled_text.h"

namespace pagelark::PDFMaker {
namespace {

using styled::Style;
using styled::StyledText;

constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double margin = 42;
constexpr double contentWidth = pageWidth - 2 * margin;  // 511
constexpr double textAreaHeight = pageHeight - 2 * margin;  // 758

// The chapter HTML is imported inside this page, so that its look follows
// one style sheet.
constexpr std::string_view htmlHead =
    "<html><head><meta charset='utf-8'><style>body{font:15px/1.5 -apple-system,sans-serif;"
    "color:#281c22}p{margin:0 0 5px}h1{font-size:20px}h2{font-size:17px}h3{font-size:15px}"
    "ul,ol{margin:3px 0 8px}</style></head><body>";
constexpr std::string_view htmlTail = "</body></html>";
static_assert(htmlHead.size() == 214);

Style titleStyle() {
  Style style;
  style.size = 22;
  style.weight = PANGO_WEIGHT_SEMIBOLD;
  return style;
}

Style fallbackStyle() { return Style{}; }

Style sourceStyle() {
  Style style;
  style.size = 11;
  style.color = styled::muted;
  return style;
}

// ---- Images ----------------------------------------------------------

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

struct ByteReader {
  const std::string* bytes;
  size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<ByteReader*>(closure);
  if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

Surface decodePNG(const std::string& bytes) {
  ByteReader reader{&bytes};
  Surface surface(cairo_image_surface_create_from_png_stream(readBytes, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

// Decodes JPEG bytes into an image surface. Only plain C objects live in
// this frame, because a decoding error leaves it through longjmp.
cairo_surface_t* decodeJPEGPixels(const std::string& bytes, bool* cmyk) {
  jpeg_decompress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpegFailed;
  failure.manager.output_message = jpegQuiet;
  cairo_surface_t* volatile surface = nullptr;
  unsigned char* volatile row = nullptr;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    std::free(row);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  *cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // Cairo's RGB24 pixels are 32-bit words holding x, r, g, b from the most
  // significant byte down.
  info.out_color_space = *cmyk ? JCS_CMYK
                         : G_BYTE_ORDER == G_LITTLE_ENDIAN ? JCS_EXT_BGRX
                                                           : JCS_EXT_XRGB;
  jpeg_start_decompress(&info);
  int width = int(info.output_width), height = int(info.output_height);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&info);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  bool inverted = info.saw_Adobe_marker;
  if (*cmyk) row = static_cast<unsigned char*>(std::malloc(size_t(width) * 4));
  while (info.output_scanline < info.output_height) {
    unsigned char* target = pixels + size_t(info.output_scanline) * size_t(stride);
    if (!*cmyk) {
      JSAMPROW rows[] = {target};
      jpeg_read_scanlines(&info, rows, 1);
      continue;
    }
    JSAMPROW rows[] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    auto* out = reinterpret_cast<uint32_t*>(target);
    for (int x = 0; x < width; ++x) {
      unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A JPEG keeps its own bytes, so that the PDF embeds them as they are
// instead of compressing the pixels again.
Surface decodeJPEG(const std::string& bytes) {
  bool cmyk = false;
  Surface surface(decodeJPEGPixels(bytes, &cmyk));
  if (!surface) return nullptr;
  if (!cmyk) {
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy) {
      std::memcpy(copy, bytes.data(), bytes.size());
      cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free,
                                  copy);
    }
  }
  return surface;
}

// The image in the file, recognised by its content, or nothing when it is
// missing, unreadable or neither a PNG nor a JPEG that decodes.
Surface loadImage(const std::filesystem::path& path) {
  Result<std::string> bytes = files::readFile(path);
  if (!bytes) return nullptr;
  const std::string& data = *bytes;
  if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return decodePNG(data);
  if (data.size() >= 3 && std::memcmp(data.data(), "\xFF\xD8\xFF", 3) == 0) return decodeJPEG(data);
  return nullptr;
}

// ---- Text ------------------------------------------------------------

struct GObjectFree {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectFree>;

PangoFontDescription* fontOf(const Style& style) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.family.c_str());
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_font_description_set_weight(font, PangoWeight(style.weight));
  pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return font;
}

guint16 channel(double value) { return guint16(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

PangoAttrList* attributesOf(const styled::Block& block) {
  PangoAttrList* list = pango_attr_list_new();
  for (const styled::Run& run : block.runs) {
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = guint(run.start);
      attribute->end_index = guint(run.end);
      pango_attr_list_insert(list, attribute);
    };
    PangoFontDescription* font = fontOf(run.style);
    add(pango_attr_font_desc_new(font));
    pango_font_description_free(font);
    const styled::Color& c = run.style.color;
    add(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)));
    if (run.style.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (run.style.strikethrough) add(pango_attr_strikethrough_new(TRUE));
  }
  return list;
}

LayoutRef layoutOf(PangoContext* context, const std::string& text, const Style& style, double width) {
  LayoutRef layout(pango_layout_new(context));
  PangoFontDescription* font = fontOf(style);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_width(layout.get(), int(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout.get(), text.data(), int(text.size()));
  return layout;
}

// One laid-out line of a text block, placed in a column that runs on
// without page breaks; `top` is measured from the top of that column.
struct Line {
  PangoLayoutLine* line = nullptr;  // owned by a layout of the flow
  PangoLayoutLine* marker = nullptr;
  styled::Color markerColor;
  double x = 0, markerX = 0;
  double top = 0, height = 0, baseline = 0;
  double bottom() const { return top + height; }
};

// The lines of a text block. The page breaking works on whole lines: the
// lines that fit in the height left are the part of the text that is shown.
struct Flow {
  std::vector<LayoutRef> layouts;
  std::vector<Line> lines;

  Flow(PangoContext* context, const StyledText& text) {
    double y = 0;
    for (size_t b = 0; b < text.blocks.size(); ++b) {
      const styled::Block& block = text.blocks[b];
      if (b > 0) y += block.spaceBefore;
      double x = margin + block.indent;
      double width = contentWidth - block.indent - block.rightIndent;
      LayoutRef layout = layoutOf(context, block.text, block.style, width);
      PangoAttrList* attributes = attributesOf(block);
      pango_layout_set_attributes(layout.get(), attributes);
      pango_attr_list_unref(attributes);

      PangoLayoutLine* marker = nullptr;
      double markerWidth = 0;
      if (!block.marker.empty()) {
        LayoutRef markerLayout = layoutOf(context, block.marker, block.style, contentWidth);
        PangoRectangle extents;
        pango_layout_get_extents(markerLayout.get(), nullptr, &extents);
        markerWidth = double(extents.width) / PANGO_SCALE;
        marker = pango_layout_get_line_readonly(markerLayout.get(), 0);
        layouts.push_back(std::move(markerLayout));
      }

      PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
      bool first = true;
      do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        Line line;
        line.line = pango_layout_iter_get_line_readonly(iter);
        line.x = x + double(logical.x) / PANGO_SCALE;
        line.top = y;
        line.height = double(logical.height) / PANGO_SCALE;
        line.baseline = double(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
        // The line box of a CSS line height: the extra room is shared
        // equally above and below the text.
        double wanted = block.lineHeight * block.style.size;
        if (wanted > line.height) {
          line.baseline += (wanted - line.height) / 2;
          line.height = wanted;
        }
        if (first && marker) {
          line.marker = marker;
          line.markerColor = block.style.color;
          line.markerX = x - 8 - markerWidth;
        }
        first = false;
        y += line.height;
        lines.push_back(line);
      } while (pango_layout_iter_next_line(iter));
      pango_layout_iter_free(iter);
      layouts.push_back(std::move(layout));
    }
  }

  // The end of the lines from `start` on that fit, whole, in `height`.
  size_t fit(size_t start, double height) const {
    size_t end = start;
    while (end < lines.size() && lines[end].bottom() - lines[start].top <= height + 1e-6) ++end;
    return end;
  }
};

// ---- The document ----------------------------------------------------

class Writer {
 public:
  Writer(cairo_t* cr, PangoContext* context) : cr_(cr), context_(context) {}

  double cursor = margin;

  void beginFirstPage() {
    paintPage();
    pageOpen_ = true;
    cursor = margin;
  }

  void nextPage() {
    if (pageOpen_) cairo_show_page(cr_);
    paintPage();
    pageOpen_ = true;
    cursor = margin;
  }

  // Draws text at the cursor and moves the cursor below it, flowing over
  // as many pages as it needs. A line that does not fit even on an empty
  // page ends the block there.
  void draw(const StyledText& text) {
    if (text.empty()) return;
    Flow flow(context_, text);
    size_t start = 0;
    while (start < flow.lines.size()) {
      double available = pageHeight - margin - cursor;
      if (available < 32) {
        nextPage();
        available = pageHeight - margin - cursor;
      }
      size_t end = flow.fit(start, available);
      double frameHeight;
      if (end > start) {
        double suggested = flow.lines[end - 1].bottom() - flow.lines[start].top;
        frameHeight = std::min(std::max(std::ceil(suggested - 1e-6) + 5, 20.0), available);
      } else {
        nextPage();
        frameHeight = textAreaHeight;
        end = flow.fit(start, frameHeight);
      }
      if (end == start) return;
      drawLines(flow, start, end);
      cursor += frameHeight;
      if (end == flow.lines.size()) return;
      nextPage();
      start = end;
    }
  }

  // Draws the image at the cursor, scaled to fit the text width and the
  // height of a page's text area but never enlarged; starts a new page
  // when it does not fit below the cursor.
  void drawImage(cairo_surface_t* image) {
    double width = cairo_image_surface_get_width(image);
    double height = cairo_image_surface_get_height(image);
    if (width <= 0 || height <= 0) return;
    double scale = std::min({1.0, textAreaHeight / height, contentWidth / width});
    double drawnHeight = height * scale;
    if (cursor + drawnHeight > pageHeight - margin) nextPage();
    cairo_save(cr_);
    cairo_translate(cr_, margin, cursor);
    cairo_scale(cr_, scale, scale);
    cairo_set_source_surface(cr_, image, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_NONE);
    cairo_rectangle(cr_, 0, 0, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cursor += drawnHeight + 10;
  }

 private:
  // A page that is begun is never dropped as blank by the PDF writer, so
  // every page gets its white ground.
  void paintPage() {
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void drawLines(const Flow& flow, size_t start, size_t end) {
    double shift = cursor - flow.lines[start].top;
    for (size_t i = start; i < end; ++i) {
      const Line& line = flow.lines[i];
      double baseline = shift + line.top + line.baseline;
      cairo_set_source_rgb(cr_, styled::ink.red, styled::ink.green, styled::ink.blue);
      cairo_move_to(cr_, line.x, baseline);
      pango_cairo_show_layout_line(cr_, line.line);
      if (line.marker) {
        const styled::Color& c = line.markerColor;
        cairo_set_source_rgb(cr_, c.red, c.green, c.blue);
        cairo_move_to(cr_, line.markerX, baseline);
        pango_cairo_show_layout_line(cr_, line.marker);
      }
    }
  }

  cairo_t* cr_;
  PangoContext* context_;
  bool pageOpen_ = false;
};

StyledText chapterText(const Chapter& chapter) {
  std::string page;
  page.reserve(htmlHead.size() + chapter.html.size() + htmlTail.size());
  page.append(htmlHead).append(chapter.html).append(htmlTail);
  if (std::optional<StyledText> text = styled::fromHTML(page)) return std::move(*text);
  return styled::plain(chapter.md, fallbackStyle());
}

void drawDocument(cairo_t* cr, PangoContext* context, const std::string& title,
                  const std::vector<Chapter>& chapters, const ImageLookup& imageURL) {
  Writer writer(cr, context);
  writer.beginFirstPage();
  writer.draw(styled::plain(title, titleStyle()));
  writer.cursor += 16;
  for (const Chapter& chapter : chapters) {
    if (!trimWhitespace(chapter.html).empty()) {
      writer.draw(chapterText(chapter));
      writer.cursor += 6;
    }
    if (chapter.image) {
      if (std::optional<std::filesystem::path> file = imageURL(*chapter.image)) {
        if (Surface image = loadImage(*file)) writer.drawImage(image.get());
      }
    }
    if (chapter.url && isWebURL(*chapter.url)) {
      const std::string& name = chapter.pageTitle ? *chapter.pageTitle : *chapter.url;
      writer.draw(styled::plain("Bron: " + name + "\n" + *chapter.url, sourceStyle()));
    }
    writer.cursor += 18;
    if (writer.cursor > pageHeight - margin - 40) writer.nextPage();
  }
}

PangoContext* newContext(PangoFontMap* fonts) {
  PangoContext* context = pango_font_map_create_context(fonts);
  // One point of text is one unit of the page.
  pango_cairo_context_set_resolution(context, 72);
  // Unhinted metrics keep glyph positions exact at every size in the PDF.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

}  // namespace

Result<std::string> make(const std::string& title, const std::vector<Chapter>& chapters,
                         const ImageLookup& imageURL) {
  std::filesystem::path temp = files::tempDir() / ("pagelark-pdf-" + newUUID() + ".pdf");
  struct RemoveAtEnd {
    const std::filesystem::path& path;
    ~RemoveAtEnd() { files::removeAllQuietly(path); }
  } removeAtEnd{temp};

  cairo_surface_t* surface = cairo_pdf_surface_create(temp.c_str(), pageWidth, pageHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fileError(FileError::writeUnknown);
  }
  cairo_t* cr = cairo_create(surface);
  {
    // Loading the font configuration is slow, so one font map serves every
    // call; it is not made for use from two threads at once.
    static std::mutex fontsInUse;
    static PangoFontMap* fonts = pango_cairo_font_map_new();
    std::lock_guard lock(fontsInUse);
    PangoContext* context = newContext(fonts);
    drawDocument(cr, context, title, chapters, imageURL);
    g_object_unref(context);
  }
  cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // A failed write (a full disk) would otherwise come back as a cut-off file.
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS) {
    return fileError(FileError::writeUnknown);
  }
  return files::readFile(temp);
}

}  // namespace pagelark::PDFMaker
