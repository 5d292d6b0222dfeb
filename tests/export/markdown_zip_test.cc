/*
 * Follows an export from its JSON payload to a zip archive: parseExportRequest checks the payload,
 * safeFileBase chooses the name of the archive's top folder, MarkdownZip::notes lays out the text
 * and MarkdownZip::write packs it with the images. The parsing and layout tests stay in memory.
 * The ExportMarkdown tests write real archives and read them back with unzip, and their TearDown
 * checks that no work files remain. Failed exports must return the right error and leave an
 * existing destination untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/files.h"
#include "export/export_support.h"
#include "export/markdown_zip.h"
#include "store/app_store.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

// Keys in extra are laid over the three required ones, so a key given in both places takes its
// value from extra.
Json chapterJson(const char* id, const char* md, Json extra = Json::object()) {
  Json c = {{"id", id}, {"html", "<p>x</p>"}, {"md", md}};
  for (auto& [key, value] : extra.items()) c[key] = value;
  return c;
}

// The Markdown text of a payload, through the one request parser.
Result<std::string> markdownOf(const Json& payload) {
  // A parse error is passed on unchanged, which lets the malformed cases expect the same error
  // from here as from the parser.
  Result<ExportRequest> request = parseExportRequest(payload);
  if (!request) return request.error();
  return MarkdownZip::notes(*request);
}

Json payload(Json chapters, Json title = "Notities") {
  Json p = Json::object();
  // A discarded value stands for no title at all, which differs from a title that is null or
  // empty.
  if (!title.is_discarded()) p["title"] = std::move(title);
  p["chapters"] = std::move(chapters);
  return p;
}

// The second chapter has a number, a null and a list where text belongs; each is read as absent
// and the chapter is still accepted. The unknown key "extra" in the first is ignored.
TEST(ExportChapters, ReadsChaptersAndTreatsOptionalKeysOfAnotherTypeAsAbsent) {
  Json p = payload(Json::array({
      chapterJson("1", "een", {{"image", "shot-1.png"}, {"url", "https://a.test"}, {"pageTitle", "A"}, {"extra", 5}}),
      chapterJson("2", "twee", {{"image", 7}, {"url", nullptr}, {"pageTitle", Json::array()}}),
  }));
  Result<ExportRequest> request = parseExportRequest(p);
  ASSERT_TRUE(request.ok());
  const std::vector<Chapter>* chapters = &request->chapters;
  ASSERT_EQ(chapters->size(), 2u);
  Chapter first{"1", "<p>x</p>", "een", "shot-1.png", "https://a.test", "A"};
  Chapter second{"2", "<p>x</p>", "twee", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ((*chapters)[0], first);
  EXPECT_EQ((*chapters)[1], second);
  EXPECT_EQ(request->title, "Notities");
  // An empty title and an empty chapter list are both valid; only a missing key or one of the
  // wrong type is refused.
  EXPECT_TRUE(parseExportRequest(payload(Json::array(), "")).ok());
}

TEST(ExportChapters, MalformedPayloadsAreInvalidExports) {
  Json noMd = {{"id", "1"}, {"html", ""}};
  // Used below after a sound chapter, to show that one bad chapter refuses the whole request. A
  // required key of another type is an error, unlike an optional one.
  Json numericId = {{"id", 1}, {"html", ""}, {"md", ""}};
  const Json cases[] = {
      Json::array(),
      Json("text"),
      Json{{"chapters", Json::array()}},            // no title
      payload(Json::array(), 5),                    // numeric title
      Json{{"title", "T"}},                         // no chapters
      payload(Json::object(), "T"),                 // chapters not a list
      payload(Json::array({Json::object()}), "T"),  // empty chapter
      payload(Json::array({"chapter"}), "T"),       // not a dictionary
      payload(Json::array({noMd}), "T"),            // chapter without md
      payload(Json::array({chapterJson("1", "a"), numericId}), "T"),
  };
  for (const Json& p : cases) {
    SCOPED_TRACE(p.dump());
    Result<ExportRequest> request = parseExportRequest(p);
    ASSERT_FALSE(request.ok());
    EXPECT_TRUE(isStoreError(request.error(), StoreError::invalidExport));
    Result<std::string> text = markdownOf(p);
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(isStoreError(text.error(), StoreError::invalidExport));
  }
}

TEST(SafeFileBase, OnlyShortNamesOfLettersDigitsUnderscoreAndHyphenPass) {
  struct Case {
    Json fileBase;
    const char* expected;
  };
  // A null expectation means the name comes back unchanged. The limit lies between the two long
  // names: 100 letters pass and 101 give "pagelark". One character outside the set, such as a
  // space, dot, line break or accented letter, replaces the whole name rather than being removed
  // from it.
  const Case cases[] = {
      {"my-notes_2", "my-notes_2"},
      {std::string(100, 'a'), nullptr},
      {"my notes", "pagelark"},
      {"../etc/x.y", "pagelark"},
      {"a.b", "pagelark"},
      {"", "pagelark"},
      {std::string(101, 'a'), "pagelark"},
      {"caf\u00e9", "pagelark"},
      {"a\nb", "pagelark"},
      {42, "pagelark"},
      {Json::value_t::discarded, "pagelark"},
  };
  for (const Case& c : cases) {
    Json p = {{"title", "T"}};
    if (!c.fileBase.is_discarded()) p["fileBase"] = c.fileBase;
    // The name is read as a string only when no expectation is given, so the numeric and discarded
    // cases never reach the conversion, which would throw.
    std::string expected = c.expected ? c.expected : c.fileBase.get<std::string>();
    EXPECT_EQ(safeFileBase(p), expected) << p.dump();
    if (Result<ExportRequest> request = parseExportRequest(p)) {
      EXPECT_EQ(request->fileBase, expected);
    }
  }
}

TEST(Markdown, LinesFollowTheLayoutByteForByte) {
  struct Case {
    const char* name;
    Json payload;
    const char* expected;
  };
  // Texts are trimmed at both ends, no-break and ideographic spaces included, but keep their inner
  // line breaks; a text that is empty after that adds no lines. The screenshot number counts
  // chapters with an image, not chapters or files: in the sources case chapter 4 has none, so
  // chapter 5 shows Screenshot 4, and a file used twice gets two numbers. A source appears only
  // beside an image, so chapter 4 loses its address, whereas the clipboard's HTML shows a source
  // without one.
  const Case cases[] = {
      {"no chapters", payload(Json::array(), "Leeg"), "# Leeg\n"},
      {"text, image with source, image only",
       payload(Json::array({
                   chapterJson("1", "  Eerste\nregel  \n", {{"image", "shot-A.png"}, {"url", "http://a.test/p?q=1"}}),
                   chapterJson("2", "", {{"image", "shot-B.jpg"}}),
               }),
               "T"),
       "# T\n\nEerste\nregel\n\n![Screenshot 1](images/shot-A.png)\n\nBron: <http://a.test/p?q=1>\n\n---\n\n"
       "![Screenshot 2](images/shot-B.jpg)\n\n---\n"},
      {"white space only text, shared image counted twice",
       payload(Json::array({
                   chapterJson("1", " \n\t \u00a0\u3000", {{"image", "shot-A.png"}}),
                   chapterJson("2", "x", {{"image", "shot-A.png"}}),
               }),
               "T"),
       "# T\n\n![Screenshot 1](images/shot-A.png)\n\n---\n\nx\n\n![Screenshot 2](images/shot-A.png)\n\n---\n"},
      {"sources only for http and https as written, only with an image",
       payload(Json::array({
                   chapterJson("1", "", {{"image", "a.png"}, {"url", "ftp://a.test/f"}}),
                   chapterJson("2", "", {{"image", "b.png"}, {"url", "HTTPS://B.TEST/"}}),
                   chapterJson("3", "", {{"image", "c.png"}, {"url", "http://c test"}}),
                   chapterJson("4", "tekst", {{"url", "https://d.test/"}}),
                   chapterJson("5", "", {{"image", "e.png"}, {"url", "https://e.test/#x"}}),
               }),
               "T"),
       "# T\n\n![Screenshot 1](images/a.png)\n\n---\n\n![Screenshot 2](images/b.png)\n\n---\n\n"
       "![Screenshot 3](images/c.png)\n\n---\n\ntekst\n\n---\n\n![Screenshot 4](images/e.png)\n\n"
       "Bron: <https://e.test/#x>\n\n---\n"},
      {"web addresses typed in a note become links",
       payload(Json::array({chapterJson("1", "Zie https://waarneming.nl en [dit](https://a.test/).")}), "T"),
       "# T\n\nZie <https://waarneming.nl> en [dit](https://a.test/).\n\n---\n"},
      {"texts are not escaped", payload(Json::array({chapterJson("1", "<b>*x*</b> & [y]")}), "A <b> & *c*"),
       "# A <b> & *c*\n\n<b>*x*</b> & [y]\n\n---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> text = markdownOf(c.payload);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(Markdown, ARequestMadeWithoutATitleIsCalledPagelark) {
  // Built by hand because the parser refuses a payload without a title; the name comes from the
  // request's own default.
  ExportRequest request;
  request.chapters = {Chapter{"1", "", "tekst", std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_EQ(MarkdownZip::notes(request), "# Pagelark\n\ntekst\n\n---\n");
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

namespace fs = std::filesystem;

// Sorting makes the comparison independent of the order in which the archive stores its entries.
// Expected lists must therefore be in byte order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The Markdown export on a real store, its archives read back with the real
// unzip tool; the temporary folder must stay empty, and no hidden file may
// be left beside the destination, after every export.
class ExportMarkdown : public testing::StoreFixture {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "out");
    // Stops here when the store could not be set up, since the lines below use it.
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    png = testing::makePNG(40, 30);
    jpeg = testing::makeJPEG(30, 20);
    testing::writeText(store->imagesFolder() / "shot-A.png", png);
    testing::writeText(store->imagesFolder() / "shot-B.jpg", jpeg);
  }

  void TearDown() override {
    // The folder is sure to exist, because the tmpdir member made it; is_empty would throw on a
    // missing one.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the work folder was left behind";
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".pagelark-")) << entry.path();
    }
  }

  // What the export command does on its worker: the archive of the parsed
  // request, with images looked up in the store's images folder, written
  // straight to a hidden file beside `zip` that then replaces it.
  Status exportMarkdown(const Json& payload, const fs::path& zip) {
    // A malformed payload returns here, before the destination is touched.
    Result<ExportRequest> request = parseExportRequest(payload);
    if (!request) return request.error();
    // The lookup borrows this local, so it may be used only until write returns.
    ImageFolder folder = store->imageFolder();
    return MarkdownZip::write(
        *request, [&folder](std::string_view name) { return folder.find(name); }, zip, files::sharedFileMode);
  }

  std::vector<std::string> listing(const fs::path& zip) {
    // With -Z1 unzip prints just the entry names, one on each line, folders included with a
    // closing slash.
    return sortedLines(testing::runTool({"unzip", "-Z1", zip.string()}));
  }

  std::string entry(const fs::path& zip, const std::string& name) {
    // With -p unzip writes only the entry's bytes to stdout, and runTool keeps them by length, so
    // pictures with zero bytes compare correctly.
    return testing::runTool({"unzip", "-p", zip.string(), name});
  }

  // The base class has already made dir when this initializer runs, so TMPDIR points at the new
  // folder before SetUp. It is put back only after TearDown has looked inside, and before dir
  // itself goes.
  testing::TmpdirOverride tmpdir{dir / "tmp"};
  std::string png, jpeg;
};

TEST_F(ExportMarkdown, ArchiveHoldsNotesAndEveryUsedImageOnce) {
  Json p = {{"title", "Reis"},
            {"fileBase", "my-notes_2"},
            {"chapters", Json::array({chapterJson("1", "Eerst", {{"image", "shot-A.png"}, {"url", "https://a.test/x"}}),
                                      chapterJson("2", " ", {{"image", "shot-B.jpg"}}),
                                      chapterJson("3", "Weer A", {{"image", "shot-A.png"}})})}};
  fs::path zip = dir / "out" / "notes.zip";
  Status status = exportMarkdown(p, zip);
  ASSERT_TRUE(status.ok()) << status.error().description();
  // Chapters 1 and 3 share shot-A.png, so the archive holds it once, while the notes below number
  // it as Screenshot 1 and Screenshot 3.
  EXPECT_EQ(listing(zip), (std::vector<std::string>{"my-notes_2/", "my-notes_2/images/", "my-notes_2/images/shot-A.png",
                                                    "my-notes_2/images/shot-B.jpg", "my-notes_2/notes.md"}));
  EXPECT_EQ(entry(zip, "my-notes_2/notes.md"),
            "# Reis\n\nEerst\n\n![Screenshot 1](images/shot-A.png)\n\nBron: <https://a.test/x>\n\n---\n\n"
            "![Screenshot 2](images/shot-B.jpg)\n\n---\n\nWeer A\n\n![Screenshot 3](images/shot-A.png)\n\n---\n");
  EXPECT_EQ(entry(zip, "my-notes_2/images/shot-A.png"), png);
  EXPECT_EQ(entry(zip, "my-notes_2/images/shot-B.jpg"), jpeg);
}

TEST_F(ExportMarkdown, NoChaptersGiveTheHeadingAndAnEmptyImagesFolder) {
  fs::path zip = dir / "out" / "leeg.zip";
  // The space in "a b" makes the file base fall back to "pagelark".
  ASSERT_TRUE(exportMarkdown({{"title", "Leeg"}, {"fileBase", "a b"}, {"chapters", Json::array()}}, zip).ok());
  EXPECT_EQ(listing(zip), (std::vector<std::string>{"pagelark/", "pagelark/images/", "pagelark/notes.md"}));
  EXPECT_EQ(entry(zip, "pagelark/notes.md"), "# Leeg\n");
}

// A name may begin with a hyphen, and a destination may be relative to the
// current folder; neither may confuse the zip tool, which runs elsewhere.
TEST_F(ExportMarkdown, HyphenatedBaseNameAndRelativeDestination) {
  fs::path previous = fs::current_path();
  fs::current_path(dir / "out");
  Status status = exportMarkdown({{"title", "T"}, {"fileBase", "-r"}, {"chapters", Json::array()}}, "relatief.zip");
  // Restored before the first assertion, because a failing ASSERT leaves the test at once and
  // later tests would run in the wrong folder.
  fs::current_path(previous);
  ASSERT_TRUE(status.ok()) << status.error().description();
  fs::path zip = dir / "out" / "relatief.zip";
  EXPECT_EQ(listing(zip), (std::vector<std::string>{"-r/", "-r/images/", "-r/notes.md"}));
}

TEST_F(ExportMarkdown, AnExistingDestinationIsReplacedByTheNewArchive) {
  fs::path zip = dir / "out" / "notes.zip";
  // These bytes are no archive, so unzip can read the entry below only if the file was replaced as
  // a whole.
  testing::writeText(zip, "old archive");
  ASSERT_TRUE(exportMarkdown({{"title", "T"}, {"chapters", Json::array()}}, zip).ok());
  EXPECT_EQ(entry(zip, "pagelark/notes.md"), "# T\n");
}

TEST_F(ExportMarkdown, FailuresLeaveAnExistingDestinationAsItWas) {
  struct Case {
    const char* name;
    Json payload;
    Error error;
  };
  // The first two payloads parse and fail only when the image is looked up; the last two are
  // refused by the parser. A name that points outside the images folder gives the same error as a
  // file that is gone.
  const Case cases[] = {
      {"image file removed",
       {{"title", "T"}, {"chapters", Json::array({chapterJson("1", "", {{"image", "shot-gone.png"}})})}},
       makeError(StoreError::missingImage)},
      {"invalid image name",
       {{"title", "T"}, {"chapters", Json::array({chapterJson("1", "", {{"image", "../doc.json"}})})}},
       makeError(StoreError::missingImage)},
      {"no title", {{"chapters", Json::array()}}, makeError(StoreError::invalidExport)},
      {"chapter without md",
       {{"title", "T"}, {"chapters", Json::array({{{"id", "1"}, {"html", ""}}})}},
       makeError(StoreError::invalidExport)},
  };
  fs::path zip = dir / "out" / "notes.zip";
  // Written once before the loop, so the same content has to survive all the failures in turn.
  testing::writeText(zip, "old archive");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = exportMarkdown(c.payload, zip);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(testing::readText(zip), "old archive");
  }
}

TEST_F(ExportMarkdown, ADestinationFolderThatDoesNotExistIsTheSystemsError) {
  Status status = exportMarkdown({{"title", "T"}, {"chapters", Json::array()}}, dir / "out" / "no" / "x.zip");
  ASSERT_FALSE(status.ok());
  // The error comes from the operating system, not from the store's own list, and the check after
  // it shows that the export does not create the folder.
  EXPECT_EQ(status.error().domain(), ErrorDomain::posix);
  EXPECT_FALSE(fs::exists(dir / "out" / "no"));
}

// The image does exist in the store's folder, so this shows that write relies on the lookup it is
// given and does not search for itself.
TEST_F(ExportMarkdown, AnImageTheLookupCannotFindIsMissing) {
  Result<ExportRequest> request = parseExportRequest(
      {{"title", "T"}, {"chapters", Json::array({chapterJson("1", "", {{"image", "shot-A.png"}})})}});
  ASSERT_TRUE(request.ok());
  fs::path zip = dir / "out" / "notes.zip";
  Status status = MarkdownZip::write(
      *request, [](std::string_view) { return std::nullopt; }, zip, 0644);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(isStoreError(status.error(), StoreError::missingImage));
  // There was no destination beforehand, so a failed export must not leave a partial archive under
  // that name.
  EXPECT_FALSE(fs::exists(zip));
}

}  // namespace
}  // namespace pagelark
