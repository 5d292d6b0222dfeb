#include "export/pdf_maker.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/texts.h"
#include "base/url.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "export/cairo_handles.h"
#include "export/pdf_image_splice.h"
#include "export/pdf_images.h"
#include "export/pdf_layout.h"
#include "export/styled_text.h"
#include "export/web_addresses.h"

namespace pagelark::PDFMaker {
namespace {

using styled::Style;
using styled::StyledText;

// The chapter HTML is imported inside this page, so that its look follows
// one style sheet.
constexpr std::string_view htmlHead =
    "<html><head><meta charset='utf-8'><style>body{font:15px/1.5 -apple-system,sans-serif;"
    "color:#281c22}p{margin:0 0 5px}h1{font-size:20px}h2{font-size:17px}h3{font-size:15px}"
    "ul,ol{margin:3px 0 8px}</style></head><body>";
constexpr std::string_view htmlTail = "</body></html>";
static_assert(htmlHead.size() == 214);

// The longest outline entry, in characters.
constexpr long outlineLength = 80;

Style titleStyle() {
  Style style;
  style.size = 22;
  style.weight = PANGO_WEIGHT_SEMIBOLD;
  return style;
}

Style fallbackStyle() { return Style{}; }

Style sourceStyle(const std::string& url) {
  Style style;
  style.size = 11;
  style.color = styled::muted;
  style.href = url;
  return style;
}

StyledText chapterText(const Chapter& chapter) {
  std::string page;
  page.reserve(htmlHead.size() + chapter.html.size() + htmlTail.size());
  // Addresses typed as plain text are links here as in the window.
  page.append(htmlHead).append(webaddress::linkInHtml(chapter.html)).append(htmlTail);
  if (std::optional<StyledText> text = styled::fromHTML(page)) return std::move(*text);
  return styled::plain(chapter.md, fallbackStyle());
}

// The first line of the chapter's text, shortened, or "Hoofdstuk N".
std::string outlineTitle(const StyledText& text, size_t number) {
  for (const styled::Block& block : text.blocks) {
    std::string_view first = block.text;
    first = first.substr(0, first.find('\n'));
    std::string line(trimWhitespace(first));
    if (line.empty()) continue;
    if (g_utf8_strlen(line.c_str(), -1) > outlineLength) {
      line.resize(size_t(g_utf8_offset_to_pointer(line.c_str(), outlineLength - 1) - line.c_str()));
      line += "\xE2\x80\xA6";
    }
    return line;
  }
  return std::string(texts::chapterOutlineLabel) + " " + std::to_string(number);
}

// Reading, checking and compressing pictures is the slow part, so it runs
// on the workers, up to one per core beside the layout's own, while the
// pages are laid out; the window keeps only a few prepared pictures waiting.
pdf::ImagePreparer preparePictures(const std::vector<Chapter>& chapters, const ImageLookup& imageFile,
                                   const Executor& workers) {
  std::vector<std::optional<std::filesystem::path>> files;
  for (const Chapter& chapter : chapters) {
    files.push_back(chapter.image ? imageFile(*chapter.image) : std::nullopt);
  }
  unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return pdf::ImagePreparer(std::move(files), workers, cores - 1, 2 * size_t(cores));
}

void drawDocument(cairo_t* cr, PangoContext* context, pdf::ImageSplicer& splicer, const std::string& title,
                  const std::vector<Chapter>& chapters, const ImageLookup& imageFile, const Progress& progress,
                  const TextLookup& texts, const Executor& workers) {
  pdf::ImagePreparer images = preparePictures(chapters, imageFile, workers);

  pdf::PageWriter writer(cr, context);
  writer.title(styled::plain(title, titleStyle()));
  for (size_t i = 0; i < chapters.size(); ++i) {
    const Chapter& chapter = chapters[i];
    pdf::ChapterContent content;
    if (!trimWhitespace(chapter.html).empty()) content.text = chapterText(chapter);
    content.outlineTitle = outlineTitle(content.text, i + 1);
    cairo::Surface standIn;
    if (std::optional<pdf::ImageData> image = images.take(i)) {
      int width = image->width, height = image->height;
      standIn = splicer.standIn(std::move(*image));
      content.picture = pdf::Picture{standIn.get(), width, height};
    }
    std::optional<ocr::RecognizedText> words;
    if (content.picture.surface && texts) words = texts(*chapter.image);
    if (words) content.pictureText = &*words;
    if (chapter.url && isWebURL(*chapter.url)) {
      const std::string& name = chapter.pageTitle ? *chapter.pageTitle : *chapter.url;
      content.source =
          styled::plain(std::string(texts::sourceLabel) + ": " + name + "\n" + *chapter.url, sourceStyle(*chapter.url));
    }
    writer.chapter(content);
    if (progress) progress(double(i + 1) / double(chapters.size() + 1));
  }
  writer.finish();
}

glib::Object<PangoContext> newContext(PangoFontMap* fonts) {
  glib::Object<PangoContext> owned(pango_font_map_create_context(fonts));
  PangoContext* context = owned.get();
  // One point of text is one unit of the page.
  pango_cairo_context_set_resolution(context, 72);
  // Unhinted metrics keep glyph positions exact at every size in the PDF.
  cairo::FontOptions options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options.get());
  pango_context_set_round_glyph_positions(context, FALSE);
  return owned;
}

// The document information: its title, the program that made it and when.
void describe(cairo_surface_t* surface, const std::string& title) {
  if (!trimWhitespace(title).empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Pagelark");
  glib::DateTime now(g_date_time_new_now_local());
  glib::Text date(g_date_time_format(now.get(), "%Y-%m-%dT%H:%M:%S%:z"));
  if (date) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.get());
}

}  // namespace

Result<std::string> make(const std::string& title, const std::vector<Chapter>& chapters, const ImageLookup& imageFile,
                         const Progress& progress, const TextLookup& texts, const Executor& workers) {
  std::filesystem::path temp = files::tempDir() / ("pagelark-pdf-" + newUUID() + ".pdf");
  struct RemoveAtEnd {
    const std::filesystem::path& path;
    ~RemoveAtEnd() { files::removeAllQuietly(path); }
  } removeAtEnd{temp};
  // Made first, for this user alone and never over something already
  // there; Cairo then writes into it and keeps its mode.
  int made = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return fileError(FileError::writeUnknown);
  ::close(made);

  cairo::Surface surface(cairo_pdf_surface_create(temp.c_str(), pdf::pageWidth, pdf::pageHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fileError(FileError::writeUnknown);
  pdf::ImageSplicer::restrictVersion(surface.get());
  describe(surface.get(), title);
  pdf::ImageSplicer splicer;
  cairo::Context cr(cairo_create(surface.get()));
  {
    // Loading the font configuration is slow, so one font map serves every
    // call; it is not made for use from two threads at once.
    static std::mutex fontsInUse;
    static PangoFontMap* fonts = pango_cairo_font_map_new();
    std::lock_guard lock(fontsInUse);
    glib::Object<PangoContext> context = newContext(fonts);
    drawDocument(cr.get(), context.get(), splicer, title, chapters, imageFile, progress, texts, workers);
  }
  cairo_status_t drawn = cairo_status(cr.get());
  cr.reset();
  // Finishing writes the rest of the file; the surface itself goes with
  // its handle.
  cairo_surface_finish(surface.get());
  cairo_status_t written = cairo_surface_status(surface.get());
  // A failed write (a full disk) would otherwise come back as a cut-off file.
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS) {
    return fileError(FileError::writeUnknown);
  }
  Result<std::string> bytes = splicer.finish(temp);
  if (bytes && progress) progress(1);
  return bytes;
}

}  // namespace pagelark::PDFMaker
