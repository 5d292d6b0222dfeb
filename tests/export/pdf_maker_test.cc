#include "export/pdf_maker.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <sstream>

#include "base/files.h"
#include "base/whitespace.h"
#include "base/worker_pool.h"
#include "export/export_support.h"
#include "store/app_store.h"
#include "store/store_fixture.h"
#include "test_support.h"

// Fontconfig keeps the patterns of its configuration and of Pango's font
// caches where LeakSanitizer cannot see them, and reports them as leaks at
// exit. Only stacks that pass through fontconfig are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::makeJPEG;
using testing::makePNG;
using testing::runTool;
using testing::TempDir;

Chapter chapter(std::string html, std::string md = {}) {
  Chapter c;
  c.id = "c";
  c.html = std::move(html);
  c.md = std::move(md);
  return c;
}

Chapter imageChapter(std::string image) {
  Chapter c = chapter("");
  c.image = std::move(image);
  return c;
}

// One image as pdfimages lists it, with the size it is drawn at.
struct PlacedImage {
  int page;
  int width, height;
  std::string encoding;
  double drawnWidth, drawnHeight;
};

// The PDF maker on a real store; every call runs with a temporary folder
// of its own, which must be empty again afterwards.
class PdfMaker : public testing::StoreFixture {
 protected:
  void TearDown() override { EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a temporary file was left behind"; }

  void storeImage(const std::string& name, const std::string& bytes) {
    testing::writeText(store->imagesFolder() / name, bytes);
  }

  // Makes the PDF, its pictures prepared on a pool's threads, and keeps it
  // as out.pdf.
  void render(const std::string& title, const std::vector<Chapter>& chapters) {
    keep(PDFMaker::make(title, chapters, lookup(), {}, {}, workers.executor()));
  }

  PDFMaker::ImageLookup lookup() {
    return [this](std::string_view name) { return store->imageFile(name); };
  }

  void keep(const Result<std::string>& bytes) {
    ASSERT_TRUE(bytes.ok()) << bytes.error().description();
    ASSERT_TRUE(bytes->starts_with("%PDF-"));
    pdf = dir / "out.pdf";
    ASSERT_TRUE(files::writeFile(pdf, *bytes).ok());
  }

  std::string info() { return runTool({"pdfinfo", pdf.string()}); }

  int pages() {
    std::string text = info();
    size_t at = text.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 6);
  }

  std::string text(int page = 0) {
    if (page == 0) return runTool({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    std::string n = std::to_string(page);
    return runTool({"pdftotext", "-enc", "UTF-8", "-f", n, "-l", n, pdf.string(), "-"});
  }

  std::vector<PlacedImage> images() {
    std::istringstream list(runTool({"pdfimages", "-list", pdf.string()}));
    std::string line;
    std::vector<PlacedImage> out;
    std::getline(list, line);
    std::getline(list, line);
    while (std::getline(list, line)) {
      std::istringstream row(line);
      PlacedImage image;
      std::string num, type, color, comp, bpc, interp, object, generation;
      double xppi, yppi;
      row >> image.page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> image.encoding >>
          interp >> object >> generation >> xppi >> yppi;
      if (type != "image") continue;
      image.drawnWidth = image.width * 72.0 / xppi;
      image.drawnHeight = image.height * 72.0 / yppi;
      out.push_back(image);
    }
    return out;
  }

  bool pageIsBlank(int page) { return text(page).find_first_not_of(" \n\f") == std::string::npos; }

  testing::TmpdirOverride tmpdir{dir / "tmp"};
  fs::path pdf;
  WorkerPool workers{3};
};

TEST_F(PdfMaker, NoChaptersGivesOneA4PageWithTheTitle) {
  render("Notities & meer", {});
  EXPECT_NE(info().find("Page size:       595 x 842 pts"), std::string::npos) << info();
  EXPECT_EQ(pages(), 1);
  EXPECT_NE(text().find("Notities & meer"), std::string::npos);
}

TEST_F(PdfMaker, TextLongerThanAPageFlowsOverPagesWithoutLosingALine) {
  std::string html;
  for (int i = 1; i <= 120; ++i) html += "<p>Regel " + std::to_string(i) + " van de lange tekst</p>";
  render("Lang", {chapter(html)});
  int count = pages();
  ASSERT_GE(count, 3);
  std::string all = text();
  for (int i = 1; i <= 120; ++i) {
    std::string line = "Regel " + std::to_string(i) + " van";
    size_t first = all.find(line);
    EXPECT_NE(first, std::string::npos) << line;
    EXPECT_EQ(all.find(line, first + 1), std::string::npos) << line << " is drawn twice";
  }
  // Pages carry text up to the one with the last line; after it at most an
  // empty last page follows.
  int last = pageIsBlank(count) ? count - 1 : count;
  for (int page = 1; page <= last; ++page) EXPECT_FALSE(pageIsBlank(page)) << page;
  EXPECT_NE(text(last).find("Regel 120 van"), std::string::npos);
}

TEST_F(PdfMaker, ImagesAreScaledToTheTextWidthAndPageButNeverEnlarged) {
  struct Case {
    const char* name;
    std::string bytes;
    double width, height;  // as drawn, in points
    const char* encoding;
  };
  const Case cases[] = {
      {"shot-wide.png", makePNG(2880, 1800), 511, 319.375, "image"},
      {"shot-small.png", makePNG(200, 100), 200, 100, "image"},
      // Shrunk to the room under the (empty) title, 842 - 42 - 58: the
      // title never stands alone on its page.
      {"shot-tall.png", makePNG(400, 2000), 148.4, 742, "image"},
      {"shot-photo.jpg", makeJPEG(1022, 300), 511, 150, "jpeg"},
      // The content decides, not the name: JPEG bytes stored as .png.
      {"shot-named.png", makeJPEG(300, 200), 300, 200, "jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeImage(c.name, c.bytes);
    render("", {imageChapter(c.name)});
    std::vector<PlacedImage> placed = images();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].encoding, c.encoding);
    // pdfimages rounds the resolution to whole dots per inch.
    EXPECT_NEAR(placed[0].drawnWidth, c.width, c.width * 0.005 + 0.2);
    EXPECT_NEAR(placed[0].drawnHeight, c.height, c.height * 0.005 + 0.2);
  }
}

TEST_F(PdfMaker, ImagesThatCannotBeFoundOrDecodedAreLeftOut) {
  storeImage("shot-garbage.png", "not a picture at all");
  storeImage("shot-cut.jpg", makeJPEG(64, 64).substr(0, 20));
  storeImage("shot-empty.png", "");
  render("T", {imageChapter("shot-missing.png"), imageChapter("shot-garbage.png"), imageChapter("shot-cut.jpg"),
               imageChapter("shot-empty.png"), imageChapter("../doc.json"), chapter("<p>Verder</p>")});
  EXPECT_TRUE(images().empty());
  EXPECT_NE(text().find("Verder"), std::string::npos);
}

// An export runs on a pool thread and hands its pictures to the same pool:
// on the pool's only thread, with no helper ever starting, it still ends
// (it prepares the pictures itself) instead of waiting for a free thread.
TEST_F(PdfMaker, IsMadeOnThePoolsOnlyThreadWithEveryPictureIn) {
  std::vector<Chapter> chapters;
  for (int i = 0; i < 6; ++i) {
    std::string name = "shot-" + std::to_string(i) + ".png";
    storeImage(name, makePNG(300 + i, 200));
    chapters.push_back(imageChapter(name));
  }
  WorkerPool only(1);
  std::promise<Result<std::string>> made;
  only.run([&] { made.set_value(PDFMaker::make("Eén draad", chapters, lookup(), {}, {}, only.executor())); });
  std::future<Result<std::string>> result = made.get_future();
  // The guard only keeps a deadlock from hanging the suite.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the export waited for a thread";
  keep(result.get());
  EXPECT_EQ(images().size(), chapters.size());
}

// A picture never shares a page with text it cannot fit beside; the text
// stays where it started when the two are together taller than a page.
TEST_F(PdfMaker, TallImageMovesToANewPageWithoutAnEmptyPageAfterIt) {
  storeImage("shot-tall.png", makePNG(400, 2000));
  Chapter c = imageChapter("shot-tall.png");
  c.html = "<p>Boven de afbeelding</p>";
  render("Titel", {c});
  ASSERT_EQ(pages(), 2);
  EXPECT_NE(text(1).find("Boven de afbeelding"), std::string::npos);
  std::vector<PlacedImage> placed = images();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].page, 2);
}

// With an empty title the chapter starts at 42 + 16 = 58; an image of
// height h ends the chapter at 58 + h + 10 + 18. Past 760 the next chapter
// starts on a new page, but the document never ends with an empty one.
TEST_F(PdfMaker, NextChapterStartsOnANewPageOnlyPast760AndNoPageIsLeftEmpty) {
  struct Case {
    int height;
    int nextChapterPage;
  };
  for (Case c : {Case{674, 1}, Case{675, 2}}) {
    SCOPED_TRACE(c.height);
    storeImage("shot-h.png", makePNG(511, c.height));
    render("", {imageChapter("shot-h.png")});
    EXPECT_EQ(pages(), 1);
    render("", {imageChapter("shot-h.png"), chapter("<p>Volgende</p>")});
    EXPECT_EQ(pages(), c.nextChapterPage);
    EXPECT_NE(text(c.nextChapterPage).find("Volgende"), std::string::npos);
    EXPECT_EQ(images().at(0).page, 1);
  }
}

TEST_F(PdfMaker, ChapterTextComesFromHtmlOnlyAndSourceLinesOnlyForWebPages) {
  auto withURL = [](std::string html, std::optional<std::string> url, std::optional<std::string> title) {
    Chapter c = chapter(std::move(html), "MARKDOWN-TEKST");
    c.url = std::move(url);
    c.pageTitle = std::move(title);
    return c;
  };
  render("T", {
                  withURL(" \n\t ", "https://a.test/een", std::nullopt),
                  withURL("<p>Tweede</p>", "http://b.test/", "Pagina B"),
                  withURL("<p>Derde</p>", "file:///etc/passwd", "Bestand"),
                  withURL("<p>Vierde</p>", "HTTP://C.TEST/", "Hoofdletters"),
                  withURL("<p>Vijfde</p>", "geen url", "Kapot"),
              });
  std::string all = text();
  EXPECT_EQ(all.find("MARKDOWN-TEKST"), std::string::npos);
  EXPECT_NE(all.find("Bron: https://a.test/een\nhttps://a.test/een"), std::string::npos) << all;
  EXPECT_NE(all.find("Bron: Pagina B\nhttp://b.test/"), std::string::npos) << all;
  for (const char* absent : {"Bestand", "Hoofdletters", "Kapot", "file:", "C.TEST"}) {
    EXPECT_EQ(all.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(all.find("Vijfde"), std::string::npos);
}

TEST_F(PdfMaker, FailsWithoutLeavingAFileWhenThePdfCannotBeWritten) {
  setenv("TMPDIR", (dir / "tmp" / "missing").c_str(), 1);
  Result<std::string> bytes = PDFMaker::make("T", {}, [](std::string_view) { return std::nullopt; });
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), fileError(FileError::writeUnknown));
}

// Renders a page of a typical document to PNG, kept in the build folder as
// export-pdf-page1.png for a person to look at. Nothing but the page
// number may be drawn in the margins.
TEST_F(PdfMaker, RenderedPageKeepsItsMargins) {
  storeImage("shot-screen.png", makePNG(2880, 1800));
  Chapter c = imageChapter("shot-screen.png");
  c.html =
      "<h1>Onderzoek</h1><p>Een alinea met <b>vet</b>, <i>cursief</i>, <u>onderstreept</u>, "
      "<code>code</code> en een <a href='https://a.test'>link</a>. Deze zin is lang genoeg om over "
      "meer dan één regel te lopen, zodat de regelafstand zichtbaar wordt.</p>"
      "<h2>Punten</h2><ul><li>eerste</li><li>tweede met een langere tekst die doorloopt op de volgende "
      "regel van de lijst</li></ul><ol><li>een</li><li>twee</li></ol><h3>Slot</h3><p>Einde.</p>";
  c.url = "https://example.org/artikel";
  c.pageTitle = "Een artikel";
  render("Mijn notities", {c, chapter("<p>Tweede hoofdstuk.</p>")});
  const char* build = std::getenv("PAGELARK_BUILD_DIR");
  fs::path out = fs::path(build ? build : dir.path().string()) / "export-pdf-page1";
  runTool({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", pdf.string(), out.string()});
  cairo_surface_t* page = cairo_image_surface_create_from_png((out.string() + ".png").c_str());
  ASSERT_EQ(cairo_surface_status(page), CAIRO_STATUS_SUCCESS);
  int width = cairo_image_surface_get_width(page), height = cairo_image_surface_get_height(page);
  EXPECT_EQ(width, 595);
  EXPECT_EQ(height, 842);
  const unsigned char* pixels = cairo_image_surface_get_data(page);
  int stride = cairo_image_surface_get_stride(page);
  int inked = 0, outside = 0;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
    for (int x = 0; x < width; ++x) {
      if ((row[x] & 0xFFFFFF) == 0xFFFFFF) continue;
      ++inked;
      // The page number sits in the middle of the bottom margin.
      if (y > 805 && y < 838 && x > 270 && x < 325) continue;
      // A pixel of slack for antialiasing at the edges of the text area.
      if (x < 41 || x > 554 || y < 41 || y > 801) ++outside;
    }
  }
  cairo_surface_destroy(page);
  EXPECT_GT(inked, 10000);
  EXPECT_EQ(outside, 0);
}

// ---- What a reader of the PDF expects -------------------------------------

// The document as pdftohtml sees it, in points: text with its links, and
// the outline.
std::string pdfXML(const fs::path& pdf) {
  return runTool({"pdftohtml", "-xml", "-i", "-stdout", "-zoom", "1", pdf.string()});
}

TEST_F(PdfMaker, LinksInTheNotesAndTheSourceLineCanBeFollowed) {
  struct Case {
    const char* name;
    std::string href;
    bool linked;
  };
  const Case cases[] = {
      {"https", "https://voorbeeld.nl/pagina?a=1&b=2", true},
      {"http", "http://voorbeeld.nl/", true},
      {"mail", "mailto:iemand@voorbeeld.nl", true},
      {"script", "javascript:alert(1)", false},
      {"file", "file:///etc/passwd", false},
      {"relative", "pagina.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same escaping in the HTML of the note and in pdftohtml's XML.
    std::string escaped = c.href;
    if (size_t amp = escaped.find('&'); amp != std::string::npos) escaped.replace(amp, 1, "&amp;");
    Chapter note = chapter("<p>Lees <a href=\"" + escaped + "\">het stuk</a> voor meer.</p>");
    note.url = "https://bron.test/artikel";
    note.pageTitle = "Het artikel";
    render("T", {note});
    std::string xml = pdfXML(pdf);
    EXPECT_EQ(xml.find("<a href=\"" + escaped + "\">het stuk</a>") != std::string::npos, c.linked) << xml;
    if (!c.linked) {
      EXPECT_EQ(xml.find("<a href=\"" + escaped), std::string::npos) << xml;
    }
    // Both lines of the source line lead to the page.
    EXPECT_NE(xml.find("<a href=\"https://bron.test/artikel\">Bron: Het artikel</a>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<a href=\"https://bron.test/artikel\">https://bron.test/artikel</a>"), std::string::npos)
        << xml;
  }
}

// A web address typed as plain text is a link in the window; so it is here.
TEST_F(PdfMaker, WebAddressesTypedInANoteCanBeFollowed) {
  render("T", {chapter("<p>Waargenomen, zie https://waarneming.nl/obs?id=7&amp;x=1.</p>")});
  std::string xml = pdfXML(pdf);
  EXPECT_NE(xml.find("<a href=\"https://waarneming.nl/obs?id=7&amp;x=1\">"), std::string::npos) << xml;
}

TEST_F(PdfMaker, OutlineHasAnEntryPerChapterAtItsPage) {
  storeImage("shot-tall.png", makePNG(300, 1500));
  std::string longLine(120, 'x');
  render("Titel", {
                      chapter("<h2>Eerste &amp; beste</h2><p>Tekst</p>"),
                      imageChapter("shot-tall.png"),  // no text: a numbered entry; fills page 2
                      chapter("<p>\n  </p><p>" + longLine + " staart</p>"),
                      chapter("", "alleen markdown"),
                  });
  std::string xml = pdfXML(pdf);
  size_t from = xml.find("<outline>"), to = xml.find("</outline>");
  ASSERT_NE(from, std::string::npos) << xml;
  std::string outline = xml.substr(from, to - from);
  std::string shortened = std::string(79, 'x') + "\xE2\x80\xA6";
  const std::string expected[] = {
      "<item page=\"1\">Eerste &amp; beste</item>",
      "<item page=\"2\">Hoofdstuk 2</item>",
      "<item page=\"3\">" + shortened + "</item>",
      "<item page=\"3\">Hoofdstuk 4</item>",
  };
  size_t at = 0;
  for (const std::string& item : expected) {
    at = outline.find(item, at);
    EXPECT_NE(at, std::string::npos) << item << "\n" << outline;
  }
  EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n') - 1, 4) << outline;
}

TEST_F(PdfMaker, MetadataNamesTitleCreatorAndCreationDate) {
  GDateTime* now = g_date_time_new_now_local();
  gchar* today = g_date_time_format(now, "%Y-%m-%d");
  render("Reis naar Gent – dag 2", {chapter("<p>Tekst</p>")});
  std::string info = runTool({"pdfinfo", "-isodates", pdf.string()});
  EXPECT_NE(info.find("Title:           Reis naar Gent – dag 2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Pagelark\n"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:    " + std::string(today)), std::string::npos) << info;
  g_free(today);
  g_date_time_unref(now);

  render("", {});
  EXPECT_EQ(runTool({"pdfinfo", pdf.string()}).find("Title:"), std::string::npos);
}

TEST_F(PdfMaker, EveryPageCarriesItsNumberInTheFooter) {
  std::string html;
  for (int i = 1; i <= 90; ++i) html += "<p>Regel " + std::to_string(i) + "</p>";
  render("Lang", {chapter(html)});
  int count = pages();
  ASSERT_GE(count, 3);
  for (int page = 1; page <= count; ++page) {
    std::string number = std::to_string(page);
    std::string all = runTool(
        {"pdftotext", "-f", number, "-l", number, "-x", "0", "-y", "800", "-W", "595", "-H", "42", pdf.string(), "-"});
    EXPECT_EQ(trimWhitespace(all), number) << "page " << page;
  }
}

// A chapter's note starts on the page of its screenshot when the two fit
// on one page together; otherwise the note stays where it can start.
TEST_F(PdfMaker, NoteStartsOnThePageOfItsScreenshotWhenBothFit) {
  struct Case {
    const char* name;
    int imageHeight;
    int notePage, imagePage;
  };
  // The first chapter leaves about 330 points free on page 1.
  const Case cases[] = {
      {"both fit below the first chapter", 200, 1, 1},
      {"both fit on an empty page", 500, 2, 2},
      {"together taller than a page", 740, 1, 2},
  };
  storeImage("shot-first.png", makePNG(511, 400));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeImage("shot-second.png", makePNG(511, c.imageHeight));
    Chapter first = imageChapter("shot-first.png");
    Chapter second = imageChapter("shot-second.png");
    second.html = "<p>Notitie bij de tweede</p>";
    render("Titel", {first, second});
    EXPECT_NE(text(c.notePage).find("Notitie bij de tweede"), std::string::npos);
    std::vector<PlacedImage> placed = images();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[1].page, c.imagePage);
  }
}

// A source line read above the next chapter's picture reads as that
// chapter's source: whatever room the page has left, a picture and its
// source line end up on one page. The second picture's height runs through
// the whole range where the picture fits below the first one but its
// source line would not.
TEST_F(PdfMaker, SourceLineIsAlwaysOnThePageOfItsPicture) {
  storeImage("shot-first.png", makePNG(511, 380));
  for (int height = 300; height <= 420; height += 8) {
    SCOPED_TRACE(height);
    storeImage("shot-second.png", makePNG(511, height));
    Chapter first = imageChapter("shot-first.png");
    Chapter second = imageChapter("shot-second.png");
    second.url = "https://oma.test/appeltaart";
    second.pageTitle = "Appeltaart recept";
    render("Titel", {first, second, chapter("<p>Daarna</p>")});
    std::vector<PlacedImage> placed = images();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_NE(text(placed[1].page).find("Appeltaart recept"), std::string::npos)
        << "picture on page " << placed[1].page << ", page " << placed[1].page + 1 << " reads:\n"
        << text(placed[1].page + 1);
  }
}

// The first page never holds the title alone while the first chapter
// could start under it: its text starts there, and a picture taller than
// the room left is fitted in rather than moved on.
TEST_F(PdfMaker, TitleNeverStandsAloneOnTheFirstPage) {
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "<p>Regel " + std::to_string(i) + " van de eerste notitie</p>";
  struct Case {
    std::string name;
    std::string html;
    int width, height;
  };
  std::vector<Case> cases;
  // Text and picture that fit on a page together, but (for some of these
  // heights) not under the title.
  for (int height = 300; height <= 440; height += 20) {
    cases.push_back({"text with a screenshot " + std::to_string(height), longText, 511, height});
  }
  cases.push_back({"a picture a page high", "", 400, 2000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeImage("shot-one.png", makePNG(c.width, c.height));
    Chapter one = imageChapter("shot-one.png");
    one.html = c.html;
    one.url = "https://voorbeeld.test/";
    one.pageTitle = "Voorbeeldpagina";
    render("Mijn notities", {one});
    std::string firstPage = text(1);
    EXPECT_NE(firstPage.find("Mijn notities"), std::string::npos);
    std::vector<PlacedImage> placed = images();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NE(text(placed[0].page).find("Voorbeeldpagina"), std::string::npos);
    if (c.html.empty()) {
      EXPECT_EQ(placed[0].page, 1);
      EXPECT_EQ(pages(), 1);
    } else {
      EXPECT_NE(firstPage.find("Regel 0"), std::string::npos) << firstPage;
    }
  }
}

// The RGB colour of a pixel of a rendered page.
struct Rgb {
  int r, g, b;
};

class RenderedPage {
 public:
  RenderedPage(const fs::path& pdf, int page, int dpi, const fs::path& out) {
    std::string n = std::to_string(page);
    runTool(
        {"pdftoppm", "-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", "-png", pdf.string(), out.string()});
    surface_ = cairo_image_surface_create_from_png((out.string() + ".png").c_str());
  }
  ~RenderedPage() { cairo_surface_destroy(surface_); }
  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  Rgb at(int x, int y) const {
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) +
                                                  size_t(y) * size_t(cairo_image_surface_get_stride(surface_)));
    uint32_t p = row[x];
    return Rgb{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
  }

 private:
  cairo_surface_t* surface_;
};

bool dark(Rgb c) { return c.r < 200 && c.g < 200 && c.b < 200; }

// Looked at by eye as export-pdf-frame.png in the build folder: a white
// screenshot has a visible frame, and a rule separates the two chapters.
TEST_F(PdfMaker, ScreenshotsHaveAFrameAndChaptersARuleBetweenThem) {
  // A white picture of 200 x 100.
  cairo_surface_t* plain = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
  cairo_t* cr = cairo_create(plain);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(plain, testing::detail::appendBytes, &bytes);
  cairo_surface_destroy(plain);
  storeImage("shot-white.png", bytes);
  render("", {imageChapter("shot-white.png"), chapter("<p>Tweede</p>")});

  const char* build = std::getenv("PAGELARK_BUILD_DIR");
  RenderedPage page(pdf, 1, 144, fs::path(build ? build : dir.path().string()) / "export-pdf-frame");
  ASSERT_TRUE(page.ok());
  // At 144 dpi a point is two pixels. The picture spans x 42..242 and
  // y 58..158 points; the first chapter ends at 58 + 100 + 10 + 18 = 186,
  // so the rule lies at 177.
  auto px = [](double points) { return int(points * 2); };
  for (double x : {60.0, 142.0, 230.0}) {
    EXPECT_TRUE(dark(page.at(px(x), px(58) + 0))) << "top edge at " << x;
    EXPECT_TRUE(dark(page.at(px(x), px(158) - 1))) << "bottom edge at " << x;
    EXPECT_FALSE(dark(page.at(px(x), px(108)))) << "inside at " << x;
    EXPECT_TRUE(dark(page.at(px(x) + 300, px(177)))) << "rule at " << x;
    EXPECT_FALSE(dark(page.at(px(x) + 300, px(170)))) << "above the rule at " << x;
  }
  for (double y : {70.0, 108.0, 150.0}) {
    EXPECT_TRUE(dark(page.at(px(42), px(y)))) << "left edge at " << y;
    EXPECT_TRUE(dark(page.at(px(242) - 1, px(y)))) << "right edge at " << y;
  }
  // No rule after the last chapter.
  for (int y = px(200); y < px(790); ++y) EXPECT_FALSE(dark(page.at(px(300), y))) << y;
}

// A chapter that shows nothing (no text, no picture, no source) adds its
// space but no rule of its own: rules stand only between chapters that show
// something on the same page.
TEST_F(PdfMaker, EmptyChaptersDrawNoRuleOfTheirOwn) {
  struct Case {
    const char* name;
    std::vector<Chapter> chapters;
    int rules;
  };
  const Case cases[] = {
      {"empty between two", {chapter("<p>Eerst</p>"), chapter(""), chapter("<p>Tweede</p>")}, 1},
      {"two empty between two", {chapter("<p>Eerst</p>"), chapter(" "), chapter(""), chapter("<p>Tweede</p>")}, 1},
      {"empty first", {chapter(""), chapter("<p>Eerst</p>")}, 0},
      {"empty last", {chapter("<p>Eerst</p>"), chapter("")}, 0},
      {"nothing empty", {chapter("<p>Eerst</p>"), chapter("<p>Tweede</p>"), chapter("<p>Derde</p>")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render("", c.chapters);
    RenderedPage page(pdf, 1, 144, dir.path() / "rules");
    ASSERT_TRUE(page.ok());
    // The short texts end far left of x = 300 pt, so only rules cross it.
    int rules = 0;
    bool inRule = false;
    for (int y = 84; y < 1580; ++y) {
      bool isDark = dark(page.at(600, y));
      if (isDark && !inRule) ++rules;
      inRule = isDark;
    }
    EXPECT_EQ(rules, c.rules);
  }
}

// ---- Pictures of every kind ------------------------------------------------

struct Rgba {
  int r, g, b, a;
};

// A smooth picture, so that a rendering that is off by half a pixel still
// matches it closely.
constexpr int sampleWidth = 96, sampleHeight = 64;
Rgba sample(int x, int y, bool gray, bool alpha) {
  int a = alpha ? 255 - x * 2 : 255;
  if (gray) {
    int v = 30 + x + y * 2;
    return {v, v, v, a};
  }
  return {40 + x * 2, 60 + y * 2, 200 - x - y / 2, a};
}

// A palette of eight colours and its transparency, in blocks of 24 x 32.
const Rgba paletteColours[] = {{200, 30, 30, 255}, {30, 160, 60, 255},  {40, 60, 200, 255}, {230, 200, 40, 255},
                               {120, 40, 160, 40}, {20, 180, 180, 128}, {250, 250, 250, 0}, {10, 10, 10, 255}};
int paletteIndex(int x, int y) { return (x / 24 + (y / 32) * 4) % 8; }

struct PngKind {
  int colorType;
  int bitDepth;
  bool interlaced;
  bool transparentPalette;
};

// The picture as the page should show it: laid onto white.
Rgb expectedPixel(const PngKind& kind, int x, int y) {
  Rgba c;
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    c = paletteColours[paletteIndex(x, y)];
    if (!kind.transparentPalette) c.a = 255;
  } else {
    bool gray = !(kind.colorType & PNG_COLOR_MASK_COLOR);
    c = sample(x, y, gray, kind.colorType & PNG_COLOR_MASK_ALPHA);
    if (kind.bitDepth < 8) {
      int levels = (1 << kind.bitDepth) - 1;
      int v = (c.r * levels + 127) / 255 * 255 / levels;
      c = {v, v, v, 255};
    }
  }
  auto onto = [&](int v) { return (v * c.a + 255 * (255 - c.a) + 127) / 255; };
  return {onto(c.r), onto(c.g), onto(c.b)};
}

std::string encodePNG(const PngKind& kind) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, sampleWidth, sampleHeight, kind.bitDepth, kind.colorType,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[8];
    png_byte alphas[8];
    for (int i = 0; i < 8; ++i) {
      colours[i] = {png_byte(paletteColours[i].r), png_byte(paletteColours[i].g), png_byte(paletteColours[i].b)};
      alphas[i] = png_byte(paletteColours[i].a);
    }
    png_set_PLTE(png, info, colours, 8);
    if (kind.transparentPalette) png_set_tRNS(png, info, alphas, 8, nullptr);
  }
  png_write_info(png, info);
  bool gray = !(kind.colorType & PNG_COLOR_MASK_COLOR);
  bool alpha = kind.colorType & PNG_COLOR_MASK_ALPHA;
  int channels = kind.colorType == PNG_COLOR_TYPE_PALETTE ? 1 : (gray ? 1 : 3) + (alpha ? 1 : 0);
  std::vector<std::vector<png_byte>> rows(sampleHeight, std::vector<png_byte>(size_t(sampleWidth) * channels * 2));
  for (int y = 0; y < sampleHeight; ++y) {
    std::vector<png_byte>& row = rows[size_t(y)];
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < sampleWidth; ++x) {
      if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
        int index = paletteIndex(x, y);
        if (kind.bitDepth == 8) row[size_t(x)] = png_byte(index);
        else row[size_t(x) / 2] |= png_byte(index << (x % 2 ? 0 : 4));  // 4 bits
        continue;
      }
      Rgba c = sample(x, y, gray, alpha);
      int values[] = {c.r, c.g, c.b};
      std::vector<int> samples = gray ? std::vector<int>{c.r} : std::vector<int>{values, values + 3};
      if (alpha) samples.push_back(c.a);
      for (size_t k = 0; k < samples.size(); ++k) {
        size_t at = size_t(x) * samples.size() + k;
        if (kind.bitDepth == 16) {
          row[2 * at] = png_byte(samples[k]);  // v * 257: both bytes alike
          row[2 * at + 1] = png_byte(samples[k]);
        } else if (kind.bitDepth == 4) {
          int v = (samples[k] * 15 + 127) / 255;
          row[size_t(x) / 2] |= png_byte(v << (x % 2 ? 0 : 4));
        } else {
          row[at] = png_byte(samples[k]);
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// JPEG of the smooth picture; a CMYK one is written as Adobe's programs
// write it, inverted and with their marker.
std::string encodeJPEG(J_COLOR_SPACE space) {
  testing::JpegEncoding how;
  how.space = space;
  how.quality = 95;
  const size_t components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
  return testing::encodeJpeg(sampleWidth, sampleHeight, how, [&](unsigned y, unsigned char* row) {
    for (int x = 0; x < sampleWidth; ++x) {
      Rgba c = sample(x, int(y), space == JCS_GRAYSCALE, false);
      unsigned char* p = &row[size_t(x) * components];
      p[0] = static_cast<unsigned char>(c.r);
      if (components >= 3) p[1] = static_cast<unsigned char>(c.g), p[2] = static_cast<unsigned char>(c.b);
      if (components == 4) p[3] = 255;  // no black, inverted
    }
  });
}

// Every kind of picture is shown as it looks, on white. The page is
// rendered at 72 dpi, where a pixel of the picture is a pixel of the page.
TEST_F(PdfMaker, PicturesOfEveryKindLookLikeTheirSource) {
  struct Case {
    const char* name;
    std::string bytes;
    PngKind kind;  // what the picture should look like
    int tolerance;
  };
  auto png = [](PngKind kind) { return encodePNG(kind); };
  const Case cases[] = {
      {"rgb", png({PNG_COLOR_TYPE_RGB, 8, false, false}), {PNG_COLOR_TYPE_RGB, 8, false, false}, 4},
      {"rgb with alpha", png({PNG_COLOR_TYPE_RGBA, 8, false, false}), {PNG_COLOR_TYPE_RGBA, 8, false, false}, 4},
      {"gray", png({PNG_COLOR_TYPE_GRAY, 8, false, false}), {PNG_COLOR_TYPE_GRAY, 8, false, false}, 4},
      {"gray of 4 bits", png({PNG_COLOR_TYPE_GRAY, 4, false, false}), {PNG_COLOR_TYPE_GRAY, 4, false, false}, 4},
      {"gray with alpha",
       png({PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}),
       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
       4},
      {"palette", png({PNG_COLOR_TYPE_PALETTE, 8, false, false}), {PNG_COLOR_TYPE_PALETTE, 8, false, false}, 4},
      {"palette of 4 bits",
       png({PNG_COLOR_TYPE_PALETTE, 4, false, false}),
       {PNG_COLOR_TYPE_PALETTE, 4, false, false},
       4},
      {"palette with transparency",
       png({PNG_COLOR_TYPE_PALETTE, 8, false, true}),
       {PNG_COLOR_TYPE_PALETTE, 8, false, true},
       4},
      {"rgb of 16 bits", png({PNG_COLOR_TYPE_RGB, 16, false, false}), {PNG_COLOR_TYPE_RGB, 8, false, false}, 4},
      {"rgb with alpha of 16 bits",
       png({PNG_COLOR_TYPE_RGBA, 16, false, false}),
       {PNG_COLOR_TYPE_RGBA, 8, false, false},
       4},
      {"interlaced rgb", png({PNG_COLOR_TYPE_RGB, 8, true, false}), {PNG_COLOR_TYPE_RGB, 8, false, false}, 4},
      {"interlaced palette with transparency",
       png({PNG_COLOR_TYPE_PALETTE, 8, true, true}),
       {PNG_COLOR_TYPE_PALETTE, 8, false, true},
       4},
      {"jpeg", encodeJPEG(JCS_RGB), {PNG_COLOR_TYPE_RGB, 8, false, false}, 14},
      {"gray jpeg", encodeJPEG(JCS_GRAYSCALE), {PNG_COLOR_TYPE_GRAY, 8, false, false}, 14},
      {"cmyk jpeg", encodeJPEG(JCS_CMYK), {PNG_COLOR_TYPE_RGB, 8, false, false}, 14},
  };
  const char* build = std::getenv("PAGELARK_BUILD_DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeImage("shot-kind.png", c.bytes);
    render("", {imageChapter("shot-kind.png")});
    std::vector<PlacedImage> placed = images();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].width, sampleWidth);
    RenderedPage page(pdf, 1, 72, fs::path(build ? build : dir.path().string()) / "export-pdf-kind");
    ASSERT_TRUE(page.ok());
    // The picture lies at (42, 58); its outer pixels carry the frame. The
    // renderer may blend a pixel with its neighbours, so a pixel is right
    // when each channel lies within the range of the neighbourhood's.
    int compared = 0, off = 0, worst = 0;
    for (int y = 1; y < sampleHeight - 1; ++y) {
      for (int x = 1; x < sampleWidth - 1; ++x) {
        Rgb got = page.at(42 + x, 58 + y);
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            Rgb want = expectedPixel(c.kind, x + dx, y + dy);
            int channels[3] = {want.r, want.g, want.b};
            for (int k = 0; k < 3; ++k)
              low[k] = std::min(low[k], channels[k]), high[k] = std::max(high[k], channels[k]);
          }
        }
        int channels[3] = {got.r, got.g, got.b};
        int difference = 0;
        for (int k = 0; k < 3; ++k) {
          difference = std::max({difference, low[k] - channels[k], channels[k] - high[k]});
        }
        worst = std::max(worst, difference);
        ++compared;
        if (difference > c.tolerance) ++off;
      }
    }
    EXPECT_LE(off, compared / 100) << "worst difference " << worst;
  }
}

// The pictures' compressed data goes into the PDF as it is.
TEST_F(PdfMaker, JpegBytesAndPngDataAreEmbeddedUnchanged) {
  std::string jpeg = encodeJPEG(JCS_RGB);
  std::string png = encodePNG({PNG_COLOR_TYPE_RGB, 8, false, false});
  // The data of a PNG is its IDAT chunks; this small one has one.
  size_t idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  size_t length = size_t(static_cast<unsigned char>(png[idat - 2])) << 8 | static_cast<unsigned char>(png[idat - 1]);
  std::string data = png.substr(idat + 4, length);
  // A JPEG whose comment imitates the way the exporter carries PNG data
  // through the PDF writer is still a JPEG like any other.
  std::string comment = "pagelark-picture 00000000-0000-0000-0000-000000000000 96 64 3 8 0 -";
  std::string imitation =
      jpeg.substr(0, 2) + "\xFF\xFE" + char(0) + char(comment.size() + 2) + comment + jpeg.substr(2);
  storeImage("shot-photo.jpg", jpeg);
  storeImage("shot-page.png", png);
  storeImage("shot-imitation.jpg", imitation);
  render("", {imageChapter("shot-photo.jpg"), imageChapter("shot-page.png"), imageChapter("shot-imitation.jpg")});
  std::string bytes = testing::readText(pdf);
  EXPECT_NE(bytes.find(jpeg), std::string::npos);
  EXPECT_NE(bytes.find(data), std::string::npos);
  EXPECT_NE(bytes.find(imitation), std::string::npos);
  std::vector<PlacedImage> placed = images();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].encoding, "jpeg");
  EXPECT_EQ(placed[1].encoding, "image");  // Flate
  EXPECT_EQ(placed[2].encoding, "jpeg");
}

}  // namespace
}  // namespace pagelark
