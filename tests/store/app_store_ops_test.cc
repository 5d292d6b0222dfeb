/*
 * Exercises an open store on a real folder: importing images, saving, deferred deletion, settings,
 * starting a new document, archiving and recognised text. The tests compare three things that must
 * stay in step: the document in memory, the files below the current folder, and the set of noted
 * deletions. A deletion is only noted at first and is carried out by the next successful save, and
 * a new document either archives the current folder or discards it. Failures are provoked by a
 * file size limit or by putting a file or folder where the other kind belongs, after which the
 * tests check what was kept.
 */
#include <cerrno>
#include <regex>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "image/image_samples.h"
#include "store/app_store.h"
#include "store/file_size_limit.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using namespace pagelark::testing;

// Upper-case hexadecimal digits in the groups 8-4-4-4-12; lower case does not match.
const std::regex kUUID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// Sorted because a directory iterator gives its entries in no fixed order. Subfolders are listed
// by name but not entered, and a folder that does not exist throws.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The order of the assignments matters: html is built from md before md is moved away. The other
// way round, html could be left with empty paragraphs.
Chapter chapter(std::string id, std::string md, std::optional<std::string> image = std::nullopt) {
  Chapter c;
  c.id = std::move(id);
  c.html = "<p>" + md + "</p>";
  c.md = std::move(md);
  c.image = std::move(image);
  return c;
}

// A fixed creation time makes whole documents comparable with ==.
NoteDocument documentWith(std::vector<Chapter> chapters) { return NoteDocument{1234.5, std::move(chapters)}; }

class StoreOps : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens the same root again, so that what follows is read from disk and not from memory. The new
  // store is opened before the old one is released. A failed assertion here leaves only this
  // helper, not the test that called it.
  void reopen() {
    store = testing::openStore(dir / "root");
    ASSERT_TRUE(store);
  }

  // Imports a real image and returns its name.
  std::string imported() {
    // ASSERT_ macros cannot be used in a function that returns a value, so a failure is recorded
    // and an empty name is returned.
    auto name = store->importImage(makePng(), "png");
    EXPECT_TRUE(name.ok());
    return name.ok() ? *name : std::string();
  }

  fs::path image(const std::string& name) { return store->imagesFolder() / name; }

  TempDir dir;
  std::shared_ptr<AppStore> store;
};

// The given extension decides the stored one, and the bytes do not: JPEG data given as "png" is
// kept as .png. "jpeg" in any of the tried letter cases is shortened to jpg.
TEST_F(StoreOps, ImportNormalisesTheExtensionAndStoresTheBytesUnchanged) {
  const std::string png = makePng(), jpeg = makeJpeg();
  struct Case {
    std::string bytes;
    std::string ext;
    std::string storedExt;
  } cases[] = {
      {png, "png", "png"},   {png, "Png", "png"},   {png, "PNG", "png"},  {jpeg, "jpg", "jpg"},
      {jpeg, "JPEG", "jpg"}, {jpeg, "jpeg", "jpg"}, {jpeg, "png", "png"}, {png, "JpG", "jpg"},
  };
  for (const Case& c : cases) {
    auto name = store->importImage(c.bytes, c.ext);
    ASSERT_TRUE(name.ok()) << c.ext << ": " << name.error().description();
    std::smatch match;
    // The first pattern fixes the whole name but takes digits and hyphens in any arrangement; the
    // second one checks their grouping.
    EXPECT_TRUE(std::regex_match(*name, std::regex("shot-[0-9A-F-]{36}\\." + c.storedExt))) << *name;
    EXPECT_TRUE(std::regex_search(*name, kUUID)) << *name;
    EXPECT_EQ(readText(image(*name)), c.bytes) << *name;
  }
  // Only the images: no temporary file is left beside them.
  EXPECT_EQ(namesIn(store->imagesFolder()).size(), std::size(cases));
  EXPECT_FALSE(fs::exists(store->docFile())) << "an import saves nothing";
}

// Extension and content are judged separately. The first rows have good bytes and a bad extension,
// the later ones a good extension and bytes that are empty, no image or cut short. A correct
// signature at the start is therefore not enough.
TEST_F(StoreOps, ImportRefusesBadExtensionsAndBytesAndWritesNothing) {
  const std::string png = makePng();
  struct Case {
    const char* what;
    std::string bytes;
    std::string ext;
  } cases[] = {
      {"gif extension", png, "gif"},
      {"empty extension", png, ""},
      {"extension with a blank", png, "png "},
      {"jpe extension", makeJpeg(), "jpe"},
      {"empty bytes", "", "png"},
      {"text with a png extension", "hello, not an image", "png"},
      {"truncated png", png.substr(0, png.size() - 5), "png"},
      {"truncated jpeg", makeJpeg().substr(0, 200), "jpg"},
  };
  for (const Case& c : cases) {
    auto name = store->importImage(c.bytes, c.ext);
    ASSERT_FALSE(name.ok()) << c.what;
    // Both causes give the same error and the same message to the user.
    EXPECT_TRUE(isStoreError(name.error(), StoreError::invalidImage)) << c.what;
    EXPECT_EQ(name.error().description(), "Kies een geldige PNG- of JPEG-afbeelding.");
  }
  EXPECT_TRUE(namesIn(store->imagesFolder()).empty());
}

// The name does not follow from the content, so equal images do not share a file and deleting one
// leaves the other in place.
TEST_F(StoreOps, TwoImportsOfTheSameBytesGiveTwoFiles) {
  std::string a = imported(), b = imported();
  EXPECT_NE(a, b);
  EXPECT_EQ(namesIn(store->imagesFolder()).size(), 2u);
}

// The images folder is replaced by a file while the store is open, so a path through it fails with
// ENOTDIR. That code must reach the caller as it is and not turn into the invalid-image error.
TEST_F(StoreOps, ImportReportsTheSystemsErrorOfAFailedWrite) {
  fs::remove_all(store->imagesFolder());
  writeText(store->imagesFolder(), "a file where the images folder should be");
  auto name = store->importImage(makePng(), "png");
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error(), posixError(ENOTDIR));
  EXPECT_EQ(name.error().description(), posixError(ENOTDIR).description());
}

// Checks the document in memory, in the file and after opening again. The image "shot-x.png" does
// not exist, which shows that saving does not ask for the images it names.
TEST_F(StoreOps, SaveWritesTheDocumentAndMakesItCurrent) {
  NoteDocument doc = documentWith({chapter("1", "a", "shot-x.png"), chapter("2", "", std::nullopt)});
  ASSERT_TRUE(store->saveDocument(doc).ok());
  EXPECT_EQ(store->document(), doc);
  auto read = decodeDocument(readText(store->docFile()));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, doc);
  reopen();
  EXPECT_EQ(store->document(), doc);
}

// Of three images, two are noted for deletion. The save still uses one of those, so only the other
// is removed, and both leave the set. The third was not noted and is not touched.
TEST_F(StoreOps, DeletionWaitsForASaveThatNoLongerUsesTheImage) {
  std::string kept = imported(), dropped = imported(), untouched = imported();
  store->markDeleted(kept);
  store->markDeleted(dropped);
  EXPECT_TRUE(fs::exists(image(dropped))) << "noting a deletion changes nothing on disk";
  ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", "a", kept), chapter("2", "b", untouched)})).ok());
  EXPECT_TRUE(fs::exists(image(kept)));
  EXPECT_FALSE(fs::exists(image(dropped)));
  EXPECT_TRUE(fs::exists(image(untouched)));
  EXPECT_TRUE(store->pendingDeletes().empty()) << "kept names leave the set too";

  // The kept name is no longer noted, so a later save without it keeps it.
  ASSERT_TRUE(store->saveDocument(documentWith({})).ok());
  // An image that no chapter uses is not removed for that reason alone; it takes a new note to
  // delete it.
  EXPECT_TRUE(fs::exists(image(kept)));
}

// A save has to succeed before its effects count: the document in memory changes and noted images
// go only after the file is written.
TEST_F(StoreOps, FailedSaveKeepsThePreviousDocumentAndTheNotedDeletions) {
  std::string name = imported();
  NoteDocument first = documentWith({chapter("1", "first", name)});
  ASSERT_TRUE(store->saveDocument(first).ok());
  const std::string before = readText(store->docFile());
  store->markDeleted(name);

  NoteDocument second = documentWith({chapter("2", std::string(4096, 'x'))});
  // The lambda keeps the size limit to this one save, as it ends with the scope. The limit is the
  // size of the first document, while the second holds 4096 characters twice, in html and in md,
  // and so cannot fit.
  Status failed = [&] {
    FileSizeLimit limit(before.size());
    return store->saveDocument(second);
  }();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), posixError(EFBIG));
  EXPECT_EQ(failed.error().description(), posixError(EFBIG).description());
  EXPECT_EQ(readText(store->docFile()), before);
  EXPECT_EQ(store->document(), first);
  EXPECT_TRUE(fs::exists(image(name)));
  // The note survives the failure, so that the next successful save can still carry out the
  // deletion.
  EXPECT_EQ(store->pendingDeletes(), std::set<std::string>{name});
  EXPECT_EQ(namesIn(store->currentFolder()), (std::vector<std::string>{"doc.json", "images"}))
      << "no temporary file is left behind";

  ASSERT_TRUE(store->saveDocument(second).ok());
  EXPECT_FALSE(fs::exists(image(name)));
  EXPECT_EQ(store->document(), second);
}

// Unfit names are turned away when they are noted, so they do not reach the step that removes
// files. "notes.txt" does lie in the images folder but has no image extension; "../outside.png"
// has one but leads out of the folder.
TEST_F(StoreOps, OnlyImageNamesInsideTheImagesFolderAreEverRemoved) {
  ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", "a")})).ok());
  writeText(store->imagesFolder() / "notes.txt", "keep");
  writeText(store->currentFolder() / "outside.png", "keep");
  for (const char* name : {"../doc.json", "notes.txt", "../outside.png", "", "a\\b.png", "images/../x.png"}) {
    store->markDeleted(name);
  }
  EXPECT_TRUE(store->pendingDeletes().empty());
  ASSERT_TRUE(store->saveDocument(documentWith({})).ok());
  EXPECT_TRUE(fs::exists(store->imagesFolder() / "notes.txt"));
  EXPECT_TRUE(fs::exists(store->currentFolder() / "outside.png"));
  EXPECT_TRUE(fs::exists(store->docFile()));
}

// The aim of a deletion is that the file is gone, so a missing file counts as done and the note is
// dropped.
TEST_F(StoreOps, RemovingAnImageThatIsAlreadyGoneIsNoFailure) {
  std::string name = imported();
  store->markDeleted(name);
  fs::remove(image(name));
  EXPECT_TRUE(store->saveDocument(documentWith({})).ok());
  EXPECT_TRUE(store->pendingDeletes().empty());
}

// The rows build on one another, as they share one store. "yes" and 1 are not booleans and leave
// false as it is; the fourth row sets true, which null and an array then leave alone until the
// seventh row sets false.
TEST_F(StoreOps, SettingsAreWrittenEvenWhenNothingChanges) {
  struct Case {
    Json values;
    bool expected;
  } cases[] = {
      {Json::object(), false},
      {{{"trashOriginals", "yes"}}, false},
      {{{"trashOriginals", 1}}, false},
      {{{"trashOriginals", true}, {"other", 3}}, true},
      {{{"trashOriginals", nullptr}}, true},
      {Json::array({true}), true},
      {{{"trashOriginals", false}}, false},
      {{{"recognizeText", false}}, false},
  };
  for (const Case& c : cases) {
    // Overwritten before each call, so that the comparison below proves a write even when the
    // values stay the same.
    writeText(store->settingsFile(), "stale");
    auto settings = store->setSettings(c.values);
    ASSERT_TRUE(settings.ok()) << c.values.dump();
    EXPECT_EQ(settings->trashOriginals, c.expected) << c.values.dump();
    // True is the default, and only the last row names this setting, with false.
    EXPECT_EQ(settings->recognizeText, !(c.values.is_object() && c.values.contains("recognizeText")))
        << c.values.dump();
    EXPECT_EQ(store->settings(), *settings);
    EXPECT_EQ(readText(store->settingsFile()), encodeSettings(*settings)) << c.values.dump();
  }
}

// The language comes in through setSettings, but a tool's path does not: there, a null can only
// clear it, and setSpeechTool is the way to set one. The rows share one store, so the unknown code
// keeps "nl" from the row before and the program path keeps "en".
TEST_F(StoreOps, SpeechSettingsChangeThroughTheirOwnRoads) {
  struct Case {
    const char* what;
    Json values;
    SpeechLanguage language;
    bool keepsTool;
  } cases[] = {
      {"Dutch", {{"speechLanguage", "nl"}}, SpeechLanguage::dutch, true},
      {"an unknown code changes nothing", {{"speechLanguage", "Nederlands"}}, SpeechLanguage::dutch, true},
      {"English", {{"speechLanguage", "en"}}, SpeechLanguage::english, true},
      {"the page cannot name a program", {{"speechTool", "/bin/sh"}}, SpeechLanguage::english, true},
      {"automatic, and null forgets the tool",
       {{"speechLanguage", "auto"}, {"speechTool", nullptr}},
       SpeechLanguage::automatic,
       false},
  };
  // Set before the loop, so that a row can show whether its call keeps the tool or forgets it.
  ASSERT_TRUE(store->setSpeechTool("/opt/whisper/whisper-cli").ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = store->setSettings(c.values);
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->speechLanguage, c.language);
    EXPECT_EQ(settings->speechTool,
              c.keepsTool ? std::optional<std::string>("/opt/whisper/whisper-cli") : std::nullopt);
    EXPECT_EQ(readText(store->settingsFile()), encodeSettings(*settings));
  }
  // A relative path is refused, as its meaning would depend on the current folder.
  EXPECT_FALSE(store->setSpeechTool("relative/whisper-cli").ok());
  // Language and tool are written by separate calls; that both are there after opening again shows
  // that neither call drops the other's value.
  ASSERT_TRUE(store->setSettings({{"speechLanguage", "nl"}}).ok());
  ASSERT_TRUE(store->setSpeechTool("/opt/whisper/whisper-cli").ok());
  reopen();
  EXPECT_EQ(store->settings().speechLanguage, SpeechLanguage::dutch);
  EXPECT_EQ(store->settings().speechTool, "/opt/whisper/whisper-cli");
}

// A folder that is not empty takes the place of the settings file, so the write must fail. Unlike
// a failed saveDocument, the new value stays in force in memory although the caller gets an error.
TEST_F(StoreOps, SettingsStayInForceWhenTheWriteFails) {
  fs::create_directories(store->settingsFile() / "blocker");
  auto settings = store->setSettings({{"trashOriginals", true}});
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error().domain(), ErrorDomain::posix);
  EXPECT_TRUE(store->settings().trashOriginals);
}

TEST_F(StoreOps, ValidateImagesGivesDistinctSortedNamesOrFailsAtAMissingOne) {
  std::string a = imported(), b = imported();
  // The names are made at random, so their order is settled here. The chapters give high, low and
  // high again, and the answer must be low, high.
  std::string low = std::min(a, b), high = std::max(a, b);
  auto names =
      store->validateImages({chapter("1", "", high), chapter("2", "x"), chapter("3", "", low), chapter("4", "", high)});
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (std::vector<std::string>{low, high}));

  auto none = store->validateImages({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // Passes the rule for names but is a folder, so the check has to ask for a regular file.
  fs::create_directories(store->imagesFolder() / "folder.png");
  writeText(store->currentFolder() / "outside.png", "x");
  fs::remove(image(b));
  // One bad name per round, behind a good one, so a check that stops at the first chapter would be
  // noticed. In turn: a removed image, a path out of the folder, a wrong extension and a folder.
  for (std::string bad : {b, std::string("../outside.png"), std::string("x.gif"), std::string("folder.png")}) {
    auto result = store->validateImages({chapter("1", "", a), chapter("2", "", bad)});
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_TRUE(isStoreError(result.error(), StoreError::missingImage)) << bad;
  }
}

// Only markdown and images count. A chapter with html but empty markdown has no content, even with
// a source and a title. White space includes the Unicode kinds, such as the non-breaking space,
// and one chapter with content is enough.
TEST_F(StoreOps, ContentIsAnImageOrMarkdownThatIsNotBlank) {
  struct Case {
    const char* what;
    std::vector<Chapter> chapters;
    bool content;
  } cases[] = {
      {"no chapters", {}, false},
      {"blank markdown", {chapter("1", " \n\t\r\n  ")}, false},
      {"non-breaking and line separators", {chapter("1", "\u00a0\u2028\u3000")}, false},
      {"html only", {Chapter{"1", "<p>text</p>", "", std::nullopt, "https://x", "T"}}, false},
      {"image with empty markdown", {chapter("1", "", "shot-1.png")}, true},
      {"text in a later chapter", {chapter("1", " "), chapter("2", "\n x \n")}, true},
      {"non-white text", {chapter("1", "\u00e9")}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(AppStore::hasContent(documentWith(c.chapters)), c.content) << c.what;
}

// The whole current folder moves into the archive, so an image that no chapter uses goes along as
// well, and the archived document is the old file byte for byte.
TEST_F(StoreOps, NewDocumentArchivesAFolderWithContentWithAllItsImages) {
  std::string used = imported(), unused = imported();
  NoteDocument old = documentWith({chapter("1", "", used)});
  ASSERT_TRUE(store->saveDocument(old).ok());
  const std::string oldJson = readText(store->docFile());

  // Taken just before the call, so that the creation time can be held between two readings of the
  // clock.
  double before = nowMilliseconds();
  auto fresh = store->newDocument();
  ASSERT_TRUE(fresh.ok()) << fresh.error().description();
  EXPECT_TRUE(fresh->chapters.empty());
  EXPECT_GE(fresh->created, before);
  EXPECT_LE(fresh->created, nowMilliseconds());
  EXPECT_EQ(store->document(), *fresh);

  auto entries = namesIn(store->archiveFolder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0], std::regex("[0-9]+-[0-9A-F-]{36}"))) << entries[0];
  // std::stoll stops at the hyphen and so reads only the seconds. If the clock stood at 5999
  // milliseconds before the call, the entry may say 5 or, when the second has just turned, 6.
  long long seconds = std::stoll(entries[0]);
  EXPECT_LE(seconds, static_cast<long long>(before / 1000) + 1);
  EXPECT_GE(seconds, static_cast<long long>(before / 1000));
  fs::path entry = store->archiveFolder() / entries[0];
  EXPECT_EQ(readText(entry / "doc.json"), oldJson);
  EXPECT_EQ(namesIn(entry / "images"), (std::vector<std::string>{std::min(used, unused), std::max(used, unused)}));

  // The fresh images folder must exist as well as be empty, because listing a missing folder
  // throws.
  EXPECT_TRUE(namesIn(store->imagesFolder()).empty());
  auto saved = decodeDocument(readText(store->docFile()));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, *fresh);
}

// Without content nothing is archived, and the images go too, even one that was imported but not
// yet used. Html alone does not save a document from this.
TEST_F(StoreOps, NewDocumentDiscardsAFolderWithoutContent) {
  struct Case {
    const char* what;
    std::vector<Chapter> chapters;
  } cases[] = {
      {"blank markdown", {chapter("1", "  \n \n")}},
      {"html but empty markdown", {Chapter{"1", "<p>words</p>", "", std::nullopt, std::nullopt, std::nullopt}}},
  };
  for (const Case& c : cases) {
    std::string unused = imported();
    ASSERT_TRUE(store->saveDocument(documentWith(c.chapters)).ok());
    auto fresh = store->newDocument();
    ASSERT_TRUE(fresh.ok()) << c.what;
    EXPECT_TRUE(namesIn(store->archiveFolder()).empty()) << c.what;
    EXPECT_FALSE(fs::exists(image(unused))) << c.what;
    EXPECT_TRUE(namesIn(store->imagesFolder()).empty()) << c.what;
    EXPECT_TRUE(fs::exists(store->docFile())) << c.what;
  }
}

// There is no document file yet at this point; newDocument has to cope with that and writes the
// first one.
TEST_F(StoreOps, NewDocumentRightAfterAFirstStartArchivesNothing) {
  ASSERT_FALSE(fs::exists(store->docFile()));
  auto fresh = store->newDocument();
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(namesIn(store->archiveFolder()).empty());
  auto saved = decodeDocument(readText(store->docFile()));
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->chapters.empty());
}

TEST_F(StoreOps, NewDocumentsWithinOneSecondGetTheirOwnEntries) {
  // Keep starting documents until two fall into the same second; each one
  // must still have an entry of its own.
  std::map<std::string, int> perSecond;
  bool sameSecond = false;
  for (int i = 0; i < 10 && !sameSecond; ++i) {
    ASSERT_TRUE(store->saveDocument(documentWith({chapter(std::to_string(i), "text " + std::to_string(i))})).ok());
    ASSERT_TRUE(store->newDocument().ok());
    auto entries = namesIn(store->archiveFolder());
    // One entry more per round; a second entry with the same name would have failed the move or
    // replaced the first.
    ASSERT_EQ(entries.size(), size_t(i + 1));
    perSecond.clear();
    // All entries are listed again each round, so the counts start from nothing. For "170-A" and
    // "170-B" the part before the hyphen is equal, the count reaches 2 and the loop ends.
    for (const auto& entry : entries) sameSecond |= ++perSecond[entry.substr(0, entry.find('-'))] > 1;
  }
  EXPECT_TRUE(sameSecond);
  for (const auto& entry : namesIn(store->archiveFolder())) {
    auto doc = decodeDocument(readText(store->archiveFolder() / entry / "doc.json"));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->chapters.size(), 1u);
  }
}

TEST_F(StoreOps, DeletionNotedBeforeANewDocumentNeverRemovesAnythingLater) {
  std::string name = imported();
  ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", "", name)})).ok());
  // The note belongs to the folder as it is now; the new document clears it without carrying it
  // out, so the archived image stays.
  store->markDeleted(name);
  ASSERT_TRUE(store->newDocument().ok());
  EXPECT_TRUE(store->pendingDeletes().empty());

  // Even a file of the same name in the new folder survives the next save.
  writeText(image(name), "same name");
  ASSERT_TRUE(store->saveDocument(documentWith({})).ok());
  EXPECT_TRUE(fs::exists(image(name)));
  auto entries = namesIn(store->archiveFolder());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(fs::exists(store->archiveFolder() / entries[0] / "images" / name));
}

// With a file in place of the archive folder the move cannot succeed. As the move is the first
// change, its failure leaves document, notes and images as they were.
TEST_F(StoreOps, FailedArchiveMoveChangesNothing) {
  std::string name = imported();
  NoteDocument old = documentWith({chapter("1", "", name)});
  ASSERT_TRUE(store->saveDocument(old).ok());
  store->markDeleted(name);
  fs::remove_all(store->archiveFolder());
  writeText(store->archiveFolder(), "a file where the archive should be");

  auto fresh = store->newDocument();
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().domain(), ErrorDomain::posix);
  EXPECT_EQ(store->document(), old);
  EXPECT_EQ(store->pendingDeletes(), std::set<std::string>{name});
  EXPECT_TRUE(fs::exists(image(name)));
  auto onDisk = decodeDocument(readText(store->docFile()));
  ASSERT_TRUE(onDisk.ok());
  EXPECT_EQ(*onDisk, old);
}

// Here the move into the archive succeeds and the save after it fails, so the step is half done:
// the old folder is archived while memory still holds the old document.
TEST_F(StoreOps, FailedSaveOfTheNewDocumentIsReportedAndALaterAttemptRecovers) {
  NoteDocument old = documentWith({chapter("1", "text")});
  ASSERT_TRUE(store->saveDocument(old).ok());
  Result<NoteDocument> failed = [&] {
    // Four bytes are too few for any document, but moving a folder writes no file data and is not
    // held back by the limit.
    FileSizeLimit limit(4);
    return store->newDocument();
  }();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), posixError(EFBIG));
  EXPECT_EQ(store->document(), old) << "the document in memory keeps its old value";
  EXPECT_EQ(namesIn(store->archiveFolder()).size(), 1u) << "the old folder is already archived";

  // The second attempt starts without a complete current folder and must make the images folder
  // again before it saves.
  auto fresh = store->newDocument();
  ASSERT_TRUE(fresh.ok()) << fresh.error().description();
  EXPECT_TRUE(fs::is_directory(store->imagesFolder()));
  auto saved = decodeDocument(readText(store->docFile()));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved, *fresh);
}

// A filled value that is compared as a whole after being written and read back, so a field lost in
// the file would show.
ocr::RecognizedText twoWords() {
  ocr::RecognizedText text;
  text.imageWidth = 4;
  text.imageHeight = 3;
  text.languages = "nld+eng";
  text.text = "ab cd";
  text.words = {{"ab", 0, 0, 2, 1, 90}, {"cd", 2, 1, 2, 2, 80}};
  return text;
}

TEST_F(StoreOps, RecognisedTextIsKeptOnlyForImagesThatExistAndGoesWithThem) {
  std::string kept = imported(), dropped = imported(), unread = imported();
  for (const std::string& name : {kept, dropped}) ASSERT_TRUE(store->saveRecognizedText(name, twoWords()).ok());
  // A text file is named after its image with ".json" added to the full name, so shot-1.png and
  // shot-1.jpg would not share one.
  fs::path textFolder = store->currentFolder() / "ocr";
  EXPECT_TRUE(fs::is_regular_file(textFolder / (kept + ".json")));
  auto read = store->recognizedText(kept);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, twoWords());

  ASSERT_TRUE(store
                  ->saveDocument(documentWith({chapter("1", "", kept), chapter("2", "", dropped),
                                               chapter("3", "", unread), chapter("4", "", kept)}))
                  .ok());
  // Two of the three images in use have a text, so the third is the only one still to be read.
  EXPECT_EQ(store->imagesWithoutText(), std::vector<std::string>{unread});

  // A name outside the rule, or an image that is gone, gets no text file.
  for (const std::string name : {"../doc.png", "shot-1.txt", "shot-missing.png"}) {
    auto saved = store->saveRecognizedText(name, twoWords());
    ASSERT_FALSE(saved.ok()) << name;
    EXPECT_TRUE(isStoreError(saved.error(), StoreError::missingImage)) << name;
    EXPECT_FALSE(store->recognizedText(name).ok()) << name;
  }
  // This is where "../doc.png" with ".json" added would end up, counted from the text folder.
  EXPECT_FALSE(fs::exists(store->currentFolder() / "doc.png.json"));

  // The deletion of an image at a save takes its text along.
  store->markDeleted(dropped);
  ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", "", kept)})).ok());
  EXPECT_FALSE(fs::exists(textFolder / (dropped + ".json")));
  EXPECT_TRUE(fs::exists(textFolder / (kept + ".json")));
  // A text that is not there is reported with the system's ENOENT, which callers can tell from
  // other failures.
  auto missing = store->recognizedText(dropped);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), ENOENT);
}

// The texts lie inside the current folder and so move with it; the new folder starts without one.
TEST_F(StoreOps, RecognisedTextsMoveIntoTheArchiveWithTheirDocument) {
  std::string name = imported();
  ASSERT_TRUE(store->saveRecognizedText(name, twoWords()).ok());
  ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", "", name)})).ok());
  ASSERT_TRUE(store->newDocument().ok());
  std::vector<fs::path> entries(fs::directory_iterator(store->archiveFolder()), fs::directory_iterator());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(entries[0] / "ocr" / (name + ".json")));
  EXPECT_FALSE(fs::exists(store->currentFolder() / "ocr"));
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// The named images are there in the new document whether the old folder is archived or discarded,
// and images that are not named do not come along. When archived, the old document keeps its own
// copy, so its images stay complete.
TEST_F(StoreOps, NewDocumentCarriesTheNamedImagesAndTheArchiveKeepsItsCopy) {
  for (bool content : {true, false}) {
    SCOPED_TRACE(content ? "archived" : "discarded");
    std::string carried = imported(), left = imported();
    ASSERT_TRUE(store->saveDocument(documentWith({chapter("1", content ? "words" : " ")})).ok());
    // "../doc.json" is not an image name; it is passed over and does not make the call fail.
    ASSERT_TRUE(store->newDocument({carried, "../doc.json"}).ok());
    EXPECT_EQ(readText(image(carried)), makePng());
    EXPECT_FALSE(fs::exists(image(left)));
    if (content) {
      std::vector<std::string> entries = namesIn(store->archiveFolder());
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_TRUE(fs::exists(store->archiveFolder() / entries[0] / "images" / carried));
      fs::remove_all(store->archiveFolder() / entries[0]);
    }
    EXPECT_EQ(namesIn(store->root()), (std::vector<std::string>{"archive", "current"})) << "no link is left over";
  }
}

// Only names that begin with ".pagelark-" and end in ".tmp" are swept, in the root, the current
// folder and the images folder. The file without that ending must stay.
TEST_F(StoreOps, OpeningSweepsTheTemporaryFilesOfInterruptedWrites) {
  const fs::path leftovers[] = {store->root() / ".pagelark-1.tmp", store->currentFolder() / ".pagelark-2.tmp",
                                store->imagesFolder() / ".pagelark-3.tmp"};
  for (const fs::path& file : leftovers) writeText(file, "half");
  writeText(store->currentFolder() / ".pagelark-keep", "not a temporary file");
  reopen();
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(store->currentFolder() / ".pagelark-keep"));
}

}  // namespace
}  // namespace pagelark
