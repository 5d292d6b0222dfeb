#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>

#include "export/styled_text.h"
#include "ocr/recognized_text.h"

namespace pagelark::pdf {

// The page: A4 portrait in points, with the same margin on every side.
inline constexpr double pageWidth = 595;
inline constexpr double pageHeight = 842;
inline constexpr double margin = 42;
inline constexpr double contentWidth = pageWidth - 2 * margin;     // 511
inline constexpr double textAreaHeight = pageHeight - 2 * margin;  // 758

// A picture as the page sees it: a surface that stands for it, drawn
// stretched over the picture's own size in pixels. The surface may be
// smaller than the picture when it only carries the picture's data for the
// PDF (see pdf_image_splice.h).
struct Picture {
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
};

// What one chapter shows, in the order it is drawn. Empty text and a
// picture without a surface are left out.
struct ChapterContent {
  styled::StyledText text;
  Picture picture;
  // The words recognised in the picture, laid invisibly under it so that
  // the PDF can be searched and the picture's text selected.
  const ocr::RecognizedText* pictureText = nullptr;
  styled::StyledText source;  // the source line
  std::string outlineTitle;   // the chapter's entry in the document outline
};

// Lays out a document on the pages of a PDF surface, top to bottom, and
// streams page after page to it. Text flows over as many pages as it
// needs; pictures are scaled to the text width and the page height but
// never enlarged, framed by a hairline, and never split. A picture and its
// source line are always on one page. A chapter's text starts on the page
// of its picture when the two fit on one page; the title never stands
// alone on the first page while the first chapter could start under it. Chapters
// are separated by a rule, every page carries its number in the footer,
// links in the text become link annotations and every chapter gets an
// outline entry. Not for use from two threads at once.
class PageWriter {
 public:
  PageWriter(cairo_t* cr, PangoContext* context);
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Draws the document title at the top of the first page.
  void title(const styled::StyledText& text);

  void chapter(const ChapterContent& content);

  // Ends the last page. Nothing may be drawn afterwards.
  void finish();

  int pageCount() const { return page_; }

 private:
  struct Flow;
  // A chapter's picture with what goes with it.
  struct PictureBlock {
    const Picture* picture = nullptr;
    const ocr::RecognizedText* words = nullptr;
    const Flow* source = nullptr;  // the source line, or none
    double sourceHeight = 0;       // the room the source line takes below the picture
    double scale = 1;              // the picture's scale on a page of its own
  };

  void nextPage();
  void endPage();
  void drawText(const Flow& flow, bool keepWithAbove = false);
  void drawPicture(const PictureBlock& block);
  void drawHiddenWords(const ocr::RecognizedText& words, double scaleX, double scaleY);
  void drawSeparator();
  void drawPageNumber();
  void placeOutlineEntry();

  cairo_t* cr_;
  PangoContext* context_;
  double cursor_ = margin;  // from the top edge of the page down to where the next block starts
  int page_ = 0;            // the number of the open page; 0 before the first
  int chapters_ = 0;
  int shownOnPage_ = 0;         // the page of the last chapter that showed something
  std::string pendingOutline_;  // the entry of a chapter that has drawn nothing yet
  bool outlinePending_ = false;
  bool titleAlone_ = false;  // nothing but the title is on the open page
};

}  // namespace pagelark::pdf
