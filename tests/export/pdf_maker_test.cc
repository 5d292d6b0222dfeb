#include "export/pdf_maker.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/files.h"
#include "export/export_support.h"
#include "store/app_store.h"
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
class PdfMaker : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "tmp");
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    AppStore::Options options;
    options.root = dir / "root";
    auto opened = AppStore::open(options);
    ASSERT_TRUE(opened.ok());
    store = *opened;
  }

  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a temporary file was left behind";
    if (oldTmp_) {
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  void storeImage(const std::string& name, const std::string& bytes) {
    testing::writeText(store->imagesFolder() / name, bytes);
  }

  // Makes the PDF and keeps it as out.pdf.
  void render(const std::string& title, const std::vector<Chapter>& chapters) {
    Result<std::string> bytes =
        PDFMaker::make(title, chapters, [this](std::string_view name) { return store->imageURL(name); });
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
      row >> image.page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >>
          image.encoding >> interp >> object >> generation >> xppi >> yppi;
      if (type != "image") continue;
      image.drawnWidth = image.width * 72.0 / xppi;
      image.drawnHeight = image.height * 72.0 / yppi;
      out.push_back(image);
    }
    return out;
  }

  bool pageIsBlank(int page) { return text(page).find_first_not_of(" \n\f") == std::string::npos; }

  TempDir dir;
  std::shared_ptr<AppStore> store;
  fs::path pdf;

 private:
  std::optional<std::string> oldTmp_;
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
      {"shot-tall.png", makePNG(400, 2000), 151.6, 758, "image"},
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
  render("T", {imageChapter("shot-missing.png"), imageChapter("shot-garbage.png"),
               imageChapter("shot-cut.jpg"), imageChapter("shot-empty.png"), imageChapter("../doc.json"),
               chapter("<p>Verder</p>")});
  EXPECT_TRUE(images().empty());
  EXPECT_NE(text().find("Verder"), std::string::npos);
}

TEST_F(PdfMaker, TallImageMovesToANewPageAndLeavesAnEmptyLastPage) {
  storeImage("shot-tall.png", makePNG(400, 2000));
  Chapter c = imageChapter("shot-tall.png");
  c.html = "<p>Boven de afbeelding</p>";
  render("Titel", {c});
  ASSERT_EQ(pages(), 3);
  EXPECT_NE(text(1).find("Boven de afbeelding"), std::string::npos);
  std::vector<PlacedImage> placed = images();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].page, 2);
  EXPECT_TRUE(pageIsBlank(3));
}

// With an empty title the chapter starts at 42 + 16 = 58; an image of
// height h ends the chapter at 58 + h + 10 + 18, and past 760 the document
// gets an empty last page.
TEST_F(PdfMaker, EmptyLastPageOnlyWhenTheLastChapterEndsPast760) {
  struct Case {
    int height;
    int pages;
  };
  for (Case c : {Case{674, 1}, Case{675, 2}}) {
    SCOPED_TRACE(c.height);
    storeImage("shot-h.png", makePNG(511, c.height));
    render("", {imageChapter("shot-h.png")});
    EXPECT_EQ(pages(), c.pages);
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
// export-pdf-page1.png for a person to look at. Nothing may be drawn in
// the margins.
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
      // A pixel of slack for antialiasing at the edges of the text area.
      if (x < 41 || x > 554 || y < 41 || y > 801) ++outside;
    }
  }
  cairo_surface_destroy(page);
  EXPECT_GT(inked, 10000);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace pagelark
