#include "export/pdf_layout.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/url.h"
#include "export/cairo_handles.h"

namespace pagelark::pdf {
namespace {

using styled::Style;
using styled::StyledText;

// Spacing below each element, in points.
constexpr double afterTitle = 16;
constexpr double afterText = 6;
constexpr double afterPicture = 10;
constexpr double afterChapter = 18;
// A chapter that would start this close to the bottom starts on a new page.
constexpr double chapterStartLimit = pageHeight - margin - 40;
// A text block needs at least this much height on a page to start there.
constexpr double minimumTextRoom = 32;
// A picture is shrunk to fit under the title rather than leave the title
// alone on the first page, as long as it keeps at least this share of its
// size; below that it starts on the next page.
constexpr double smallestShrink = 0.5;
// Frames and rules: a hairline in the muted colour.
constexpr double hairline = 0.5;

using LayoutRef = glib::Object<PangoLayout>;

cairo::FontDescription fontOf(const Style& style) {
  cairo::FontDescription font(pango_font_description_new());
  pango_font_description_set_family(font.get(), style.family.c_str());
  pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
  pango_font_description_set_weight(font.get(), PangoWeight(style.weight));
  pango_font_description_set_style(font.get(), style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return font;
}

guint16 channel(double value) { return guint16(std::lround(std::clamp(value, 0.0, 1.0) * 65535)); }

cairo::AttributeList attributesOf(const styled::Block& block) {
  cairo::AttributeList owned(pango_attr_list_new());
  PangoAttrList* list = owned.get();
  for (const styled::Run& run : block.runs) {
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = guint(run.start);
      attribute->end_index = guint(run.end);
      pango_attr_list_insert(list, attribute);
    };
    add(pango_attr_font_desc_new(fontOf(run.style).get()));
    const styled::Color& c = run.style.color;
    add(pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)));
    if (run.style.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (run.style.strikethrough) add(pango_attr_strikethrough_new(TRUE));
  }
  return owned;
}

LayoutRef layoutOf(PangoContext* context, const std::string& text, const Style& style, double width) {
  LayoutRef layout(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), fontOf(style).get());
  pango_layout_set_width(layout.get(), int(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout.get(), text.data(), int(text.size()));
  return layout;
}

// Only addresses a reader can open safely become links: web pages and
// mail addresses. Anything else (file:, javascript:, relative paths) stays
// plain text.
bool linkable(const std::string& href) {
  std::optional<ParsedURL> url = parseURL(href);
  if (!url) return false;
  std::string scheme = url->scheme;
  for (char& c : scheme) c = char(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Numbers for cairo's attribute strings, always with a decimal point
// whatever the locale.
std::string number(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 100) / 100);
  return std::string(buffer, error == std::errc() ? end : buffer);
}

// A quoted string of cairo's attribute syntax.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// A piece of a line that links somewhere, from x0 to x1 on the page.
struct LinkSpan {
  std::string href;
  double x0 = 0, x1 = 0;
};

// One laid-out line of a text block, placed in a column that runs on
// without page breaks; `top` is measured from the top of that column.
struct Line {
  PangoLayoutLine* line = nullptr;  // owned by a layout of the flow
  PangoLayoutLine* marker = nullptr;
  styled::Color markerColor;
  double x = 0, markerX = 0;
  double top = 0, height = 0, baseline = 0;
  std::vector<LinkSpan> links;
  double bottom() const { return top + height; }
};

}  // namespace

// The lines of a text block. The page breaking works on whole lines: the
// lines that fit in the height left are the part of the text that is shown.
struct PageWriter::Flow {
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
      pango_layout_set_attributes(layout.get(), attributesOf(block).get());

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

      cairo::LayoutIterator owned(pango_layout_get_iter(layout.get()));
      PangoLayoutIter* iter = owned.get();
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
        addLinks(block, line);
        first = false;
        y += line.height;
        lines.push_back(std::move(line));
      } while (pango_layout_iter_next_line(iter));
      layouts.push_back(std::move(layout));
    }
  }

  // The end of the lines from `start` on that fit, whole, in `height`.
  size_t fit(size_t start, double height) const {
    size_t end = start;
    while (end < lines.size() && lines[end].bottom() - lines[start].top <= height + 1e-6) ++end;
    return end;
  }

  // The height of the frame of lines [start, end), `available` at most.
  double frameHeight(size_t start, size_t end, double available) const {
    double suggested = lines[end - 1].bottom() - lines[start].top;
    return std::min(std::max(std::ceil(suggested - 1e-6) + 5, 20.0), available);
  }

  // The height the whole block takes when it starts at the top of an empty
  // page, or infinity when it does not fit on one page.
  double heightOnOnePage() const {
    if (lines.empty()) return 0;
    if (fit(0, textAreaHeight) < lines.size()) return std::numeric_limits<double>::infinity();
    return frameHeight(0, lines.size(), textAreaHeight);
  }

 private:
  static void addLinks(const styled::Block& block, Line& line) {
    int lineStart = line.line->start_index;
    int lineEnd = lineStart + line.line->length;
    for (const styled::Run& run : block.runs) {
      if (run.style.href.empty() || !linkable(run.style.href)) continue;
      int from = std::max(int(run.start), lineStart);
      int to = std::min(int(run.end), lineEnd);
      if (from >= to) continue;
      const char* last = g_utf8_find_prev_char(block.text.c_str() + from, block.text.c_str() + to);
      int x0 = 0, x1 = 0;
      pango_layout_line_index_to_x(line.line, from, FALSE, &x0);
      pango_layout_line_index_to_x(line.line, int(last - block.text.c_str()), TRUE, &x1);
      double left = line.x + double(std::min(x0, x1)) / PANGO_SCALE;
      double right = line.x + double(std::max(x0, x1)) / PANGO_SCALE;
      if (!line.links.empty() && line.links.back().href == run.style.href &&
          std::abs(line.links.back().x1 - left) < 0.01) {
        line.links.back().x1 = right;  // one link in two runs of different looks
      } else {
        line.links.push_back(LinkSpan{run.style.href, left, right});
      }
    }
  }
};

PageWriter::PageWriter(cairo_t* cr, PangoContext* context) : cr_(cr), context_(context) { nextPage(); }

void PageWriter::title(const StyledText& text) {
  if (!text.empty()) drawText(Flow(context_, text));
  cursor_ += afterTitle;
  titleAlone_ = true;
}

void PageWriter::chapter(const ChapterContent& content) {
  ++chapters_;
  pendingOutline_ = content.outlineTitle;
  outlinePending_ = true;
  bool first = chapters_ == 1;
  // The break after the previous chapter is only taken when another
  // chapter follows, so that the document never ends with an empty page.
  if (!first && cursor_ > chapterStartLimit) nextPage();

  std::optional<Flow> text;
  if (!content.text.empty()) text.emplace(context_, content.text);
  std::optional<Flow> source;
  if (!content.source.empty()) source.emplace(context_, content.source);
  const Picture& picture = content.picture;
  bool hasPicture = picture.surface && picture.width > 0 && picture.height > 0;
  // A picture's source line is part of it: the two are always on one page.
  PictureBlock block;
  if (hasPicture) {
    block.picture = &picture;
    block.words = content.pictureText;
    block.source = source ? &*source : nullptr;
    block.sourceHeight = source ? afterPicture + source->heightOnOnePage() : 0;
    block.scale = std::min({1.0, (textAreaHeight - block.sourceHeight) / picture.height, contentWidth / picture.width});
  }
  double blockHeight = hasPicture ? picture.height * block.scale + block.sourceHeight : 0;
  // The part of the chapter that must fit below the cursor for the chapter
  // to start on this page: its text with its picture when the two fit on
  // one page, else the picture alone or the room a text block needs.
  double head = blockHeight;
  if (text) {
    double together = text->heightOnOnePage() + afterText + blockHeight;
    head = hasPicture && together <= textAreaHeight ? together : minimumTextRoom;
  }
  // Under a title that stands alone the chapter starts in any case: its
  // text flows on, and its picture is fitted in (see drawPicture).
  if (!titleAlone_ && cursor_ > margin && cursor_ + head > pageHeight - margin) nextPage();
  // The rule goes only between chapters that show something on the same
  // page: an empty chapter keeps its space but would double the rule.
  bool shows = text || hasPicture || source;
  if (shows && shownOnPage_ == page_ && cursor_ > margin) drawSeparator();
  if (shows) shownOnPage_ = page_;

  if (text) {
    drawText(*text);
    cursor_ += afterText;
  }
  if (hasPicture) {
    drawPicture(block);
  } else if (source) {
    drawText(*source);
  }
  cursor_ += afterChapter;
  placeOutlineEntry();
}

void PageWriter::finish() {
  if (page_ == 0) return;
  endPage();
}

void PageWriter::nextPage() {
  if (page_ > 0) {
    endPage();
    cairo_show_page(cr_);
  }
  ++page_;
  cursor_ = margin;
  titleAlone_ = false;
  // A page that is begun is never dropped as blank by the PDF writer, so
  // every page gets its white ground.
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void PageWriter::endPage() { drawPageNumber(); }

// Draws text at the cursor and moves the cursor below it, flowing over as
// many pages as it needs. A line that does not fit even on an empty page
// ends the block there. Text that belongs to what is above it starts in
// whatever room is left when its first line fits there; other text needs
// `minimumTextRoom` to start.
void PageWriter::drawText(const Flow& flow, bool keepWithAbove) {
  titleAlone_ = false;
  size_t start = 0;
  while (start < flow.lines.size()) {
    double available = pageHeight - margin - cursor_;
    if (available < minimumTextRoom && !(keepWithAbove && start == 0)) {
      nextPage();
      available = pageHeight - margin - cursor_;
    }
    size_t end = flow.fit(start, available);
    double frameHeight;
    if (end > start) {
      frameHeight = flow.frameHeight(start, end, available);
    } else {
      nextPage();
      frameHeight = textAreaHeight;
      end = flow.fit(start, frameHeight);
    }
    if (end == start) return;
    placeOutlineEntry();

    double shift = cursor_ - flow.lines[start].top;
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
      for (const LinkSpan& link : line.links) {
        std::string attributes = "uri=" + quoted(link.href) + " rect=[" + number(link.x0) + " " +
                                 number(shift + line.top) + " " + number(link.x1 - link.x0) + " " +
                                 number(line.height) + "]";
        cairo_tag_begin(cr_, CAIRO_TAG_LINK, attributes.c_str());
        cairo_tag_end(cr_, CAIRO_TAG_LINK);
      }
    }
    cursor_ += frameHeight;
    if (end == flow.lines.size()) return;
    nextPage();
    start = end;
  }
}

// Draws the picture at the cursor, scaled to fit the text width and the
// height of a page's text area (less its source line) but never enlarged,
// with a hairline frame over its outer edge, and its source line below it.
// When the two do not fit below the cursor they start on the next page,
// unless the title would then stand alone on its page: there the picture
// is shrunk to the room left, down to `smallestShrink` of its size.
void PageWriter::drawPicture(const PictureBlock& block) {
  const Picture& picture = *block.picture;
  const ocr::RecognizedText* words = block.words;
  double scale = block.scale;
  double room = pageHeight - margin - cursor_ - block.sourceHeight;
  if (picture.height * scale > room + 1e-6) {
    double fitted = std::max(0.0, room) / picture.height;
    if (titleAlone_ && fitted >= scale * smallestShrink) scale = fitted;
    else nextPage();
  }
  titleAlone_ = false;
  double width = picture.width * scale, height = picture.height * scale;
  placeOutlineEntry();
  if (words && words->imageWidth > 0 && words->imageHeight > 0) {
    drawHiddenWords(*words, width / words->imageWidth, height / words->imageHeight);
  }
  double surfaceWidth = cairo_image_surface_get_width(picture.surface);
  double surfaceHeight = cairo_image_surface_get_height(picture.surface);
  cairo_save(cr_);
  cairo_translate(cr_, margin, cursor_);
  cairo_scale(cr_, width / surfaceWidth, height / surfaceHeight);
  cairo_set_source_surface(cr_, picture.surface, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_NONE);
  cairo_rectangle(cr_, 0, 0, surfaceWidth, surfaceHeight);
  cairo_fill(cr_);
  cairo_restore(cr_);

  // The frame lies on the picture's edge, so that it never reaches into
  // the page margin.
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, styled::muted.red, styled::muted.green, styled::muted.blue);
  cairo_set_line_width(cr_, hairline);
  cairo_rectangle(cr_, margin + hairline / 2, cursor_ + hairline / 2, width - hairline, height - hairline);
  cairo_stroke(cr_);
  cairo_restore(cr_);
  cursor_ += height + afterPicture;
  if (block.source) drawText(*block.source, true);
}

// Draws every word in its box, stretched to fill it, where the picture
// will cover it. PDF viewers find and select text whether it is seen or
// not; cairo has no invisible text mode and may leave out what is drawn
// fully transparent, so the picture drawn next is what hides the words.
void PageWriter::drawHiddenWords(const ocr::RecognizedText& words, double scaleX, double scaleY) {
  LayoutRef owned(pango_layout_new(context_));
  PangoLayout* layout = owned.get();
  pango_layout_set_font_description(layout,
                                    cairo::FontDescription(pango_font_description_from_string("Sans 10")).get());
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  for (const ocr::RecognizedWord& word : words.words) {
    if (word.text.empty() || word.width == 0 || word.height == 0) continue;
    pango_layout_set_text(layout, word.text.c_str(), int(word.text.size()));
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    double textWidth = double(logical.width) / PANGO_SCALE, textHeight = double(logical.height) / PANGO_SCALE;
    if (textWidth <= 0 || textHeight <= 0) continue;
    cairo_save(cr_);
    cairo_translate(cr_, margin + word.x * scaleX, cursor_ + word.y * scaleY);
    cairo_scale(cr_, word.width * scaleX / textWidth, word.height * scaleY / textHeight);
    cairo_move_to(cr_, 0, 0);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
  }
  cairo_restore(cr_);
}

// A rule across the text width in the middle of the space between two
// chapters.
void PageWriter::drawSeparator() {
  double y = cursor_ - afterChapter / 2;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, styled::muted.red, styled::muted.green, styled::muted.blue);
  cairo_set_line_width(cr_, hairline);
  cairo_move_to(cr_, margin, y);
  cairo_line_to(cr_, margin + contentWidth, y);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// The page number, centred in the bottom margin.
void PageWriter::drawPageNumber() {
  Style style;
  style.size = 9;
  style.color = styled::muted;
  LayoutRef layout = layoutOf(context_, std::to_string(page_), style, contentWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  double width = double(logical.width) / PANGO_SCALE, height = double(logical.height) / PANGO_SCALE;
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, style.color.red, style.color.green, style.color.blue);
  cairo_move_to(cr_, (pageWidth - width) / 2, pageHeight - margin / 2 - height / 2);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

// The outline entry of the current chapter points at its first element,
// on the page where that element ended up.
void PageWriter::placeOutlineEntry() {
  if (!outlinePending_) return;
  outlinePending_ = false;
  std::string target = "page=" + std::to_string(page_) + " pos=[" + number(margin) + " " + number(cursor_) + "]";
  cairo_pdf_surface_add_outline(cairo_get_target(cr_), CAIRO_PDF_OUTLINE_ROOT, pendingOutline_.c_str(), target.c_str(),
                                cairo_pdf_outline_flags_t(0));
}

}  // namespace pagelark::pdf
