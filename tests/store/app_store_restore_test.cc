/*
 * Checks what restoring an archived document does to the current one, and that reading, restoring
 * and opening do not follow directory links out of the data folder. Entries are written straight
 * to disk below the archive folder, the store is then asked to act on them, and the outcome is
 * read back both from the store and from the file tree. The fixtures first let StoreFixture open
 * the store, since the entry's path is built from it. The last two tests open a store themselves:
 * one needs files in place beforehand, the other opens the same folder twice.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "image/image_samples.h"
#include "ocr/recognized_text.h"
#include "store/app_store.h"
#include "store/image_folder.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

constexpr const char* kEntry = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class StoreRestore : public testing::StoreFixture {
 protected:
  // The entry differs from a fresh document in its creation value 5 and chapter id "old", so tests
  // can tell which of the two is current.
  void SetUp() override {
    // A failed ASSERT leaves only the function it stands in. Without this wrapper a store that did
    // not open would be dereferenced as null on the next line.
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    entry = store->archiveFolder() / kEntry;
    writeText(entry / "doc.json", R"({"created":5,"chapters":[{"id":"old","html":"","md":"vroeger"}]})");
    writeText(entry / "images" / "shot-old.png", "png");
  }

  // Entries in the archive other than kEntry.
  std::vector<fs::path> otherEntries() {
    // The iterator does not descend, so each result is one entry whatever it holds. Its order is
    // unspecified, which is why callers check the count before they index.
    std::vector<fs::path> out;
    for (const auto& item : fs::directory_iterator(store->archiveFolder())) {
      if (item.path().filename() != kEntry) out.push_back(item.path());
    }
    return out;
  }

  fs::path entry;
};

TEST_F(StoreRestore, CurrentWorkGoesIntoTheArchiveAndTheEntryBecomesCurrent) {
  NoteDocument now = NoteDocument::empty();
  // One chapter is enough to make the current document worth keeping; without it the restore would
  // discard the document, as the next test shows.
  now.chapters.push_back(Chapter{"now", "<p>nu</p>", "nu", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(store->saveDocument(now).ok());
  // Written past the store, to show that the title file travels into the archive along with
  // doc.json.
  writeText(store->currentFolder() / "title.json", R"({"title":"Nu"})");

  auto restored = store->restoreArchived(kEntry);
  ASSERT_TRUE(restored.ok()) << restored.error().description();
  EXPECT_EQ(restored->chapters.at(0).md, "vroeger");
  EXPECT_EQ(store->document().chapters.at(0).id, "old");
  EXPECT_TRUE(fs::exists(store->imagesFolder() / "shot-old.png"));
  // The entry is moved, not copied: once it is current, its folder is gone from the archive.
  EXPECT_FALSE(fs::exists(entry));
  auto others = otherEntries();
  ASSERT_EQ(others.size(), 1u);
  // The quotes belong to the search text, so only the complete JSON string "now" matches.
  EXPECT_NE(readText(others[0] / "doc.json").find("\"now\""), std::string::npos);
  EXPECT_EQ(readText(others[0] / "title.json"), R"({"title":"Nu"})");
}

TEST_F(StoreRestore, AnEmptyCurrentDocumentIsDiscarded) {
  // Nothing was saved since the store opened, so the current document is still empty and leaves no
  // entry behind.
  ASSERT_TRUE(store->restoreArchived(kEntry).ok());
  EXPECT_TRUE(otherEntries().empty());
  EXPECT_EQ(store->document().created, 5);
}

TEST_F(StoreRestore, NamesOutsideTheArchiveAndUnreadableEntriesChangeNothing) {
  NoteDocument now = NoteDocument::empty();
  now.chapters.push_back(Chapter{"now", "", "nu", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(store->saveDocument(now).ok());
  writeText(store->archiveFolder() / "broken" / "doc.json", "{niet json");
  fs::create_directories(dir / "outside" / "images");
  // A readable document, so a refusal must come from where it lies and not from its content. From
  // root/archive, "../../outside" leads exactly here.
  writeText(dir / "outside" / "doc.json", R"({"created":1,"chapters":[]})");
  fs::create_directory_symlink(dir / "outside", store->archiveFolder() / "link");
  struct Case {
    const char* name;
    std::string entry;
  };
  // Joining a path with an absolute one yields the absolute one, so that case would leave the
  // archive without any "..". "link" is a plain name, and only the file system reveals where it
  // leads.
  const Case cases[] = {
      {"empty", ""},
      {"dot dot", ".."},
      {"climbs out", "../../outside"},
      {"absolute", (dir / "outside").string()},
      {"link to elsewhere", "link"},
      {"missing", "1-X"},
      {"unreadable doc.json", "broken"},
  };
  for (const Case& c : cases) {
    auto restored = store->restoreArchived(c.entry);
    EXPECT_FALSE(restored.ok()) << c.name;
    // Memory and disk are both checked after each refusal, so a half-finished swap is reported
    // under the case that caused it.
    EXPECT_EQ(store->document().chapters.at(0).id, "now") << c.name;
    EXPECT_NE(readText(store->docFile()).find("\"now\""), std::string::npos) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "outside" / "doc.json"));
  EXPECT_TRUE(fs::exists(entry));
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// An archive entry's "images" or "ocr" folder that is a link leads out of
// the data folder: nothing is read through it, and once the entry is the
// current document again, what the app writes stays inside.
class LinkedFoldersInAnEntry : public testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    entry = store->archiveFolder() / kEntry;
    writeText(entry / "doc.json", R"({"created":5,"chapters":[{"id":"c","html":"","md":"x","image":"shot-a.png"}]})");
    writeText(outside / "images" / "shot-a.png", "secret");
    writeText(outside / "ocr" / "keep.txt", "secret");
    // Creating a link does not create its parent folder; the entry exists by now because doc.json
    // was written first.
    fs::create_directory_symlink(outside / "images", entry / "images");
    fs::create_directory_symlink(outside / "ocr", entry / "ocr");
  }

  fs::path entry;
  // Lies beside the store's root, not in it. The initializer may use `dir` because base class
  // members are constructed first.
  fs::path outside = dir / "outside";
};

TEST_F(LinkedFoldersInAnEntry, NothingIsReadThroughThem) {
  ImageFolder images = ImageFolder::ofDocument(entry);
  EXPECT_FALSE(images.find("shot-a.png"));
  EXPECT_FALSE(images.findText("shot-a.png"));
  // A folder of its own is found as before.
  EXPECT_TRUE(ImageFolder::ofDocument(dir / "no-such-entry").find("shot-a.png"));
}

TEST_F(LinkedFoldersInAnEntry, ARestoredEntryWritesInsideTheDataFolder) {
  ASSERT_TRUE(store->restoreArchived(kEntry).ok());
  EXPECT_TRUE(files::isRealFolder(store->imagesFolder()));
  // The link is dropped without a replacement; the folder appears only when a recognized text is
  // saved below.
  EXPECT_FALSE(fs::exists(store->currentFolder() / "ocr"));
  Result<std::string> name = store->importImage(testing::makePng(), "png");
  ASSERT_TRUE(name.ok()) << name.error().description();
  EXPECT_TRUE(fs::is_regular_file(store->imagesFolder() / *name));
  ocr::RecognizedText text;
  text.imageWidth = 1;
  text.imageHeight = 1;
  text.languages = "nld+eng";
  text.text = "tekst";
  ASSERT_TRUE(store->saveRecognizedText(*name, text).ok());
  EXPECT_TRUE(files::isRealFolder(store->currentFolder() / "ocr"));
  // What the links pointed at is untouched, and nothing was added there.
  EXPECT_EQ(readText(outside / "images" / "shot-a.png"), "secret");
  // Counts the folder's items: 1 is the file from SetUp, and anything written through the link
  // would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside / "images"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside / "ocr"), fs::directory_iterator()), 1);
}

TEST(StoreOpenWithLinks, LinkedFoldersOfTheCurrentDocumentAreDroppedAndScratchInArchivedTextsSwept) {
  TempDir dir;
  fs::path root = dir / "root";
  writeText(dir / "outside" / "shot-a.png", "secret");
  fs::create_directories(root / "current");
  fs::create_directory_symlink(dir / "outside", root / "current" / "images");
  // Both links share one target, so a single surviving file there shows that dropping them did not
  // delete through either.
  fs::create_directory_symlink(dir / "outside", root / "current" / "ocr");
  fs::path texts = root / "archive" / kEntry / "ocr";
  writeText(texts / ".pagelark-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.tmp", "half");
  writeText(texts / "shot-a.png.json", "{}");
  std::shared_ptr<AppStore> store = testing::openStore(root);
  ASSERT_TRUE(store);
  EXPECT_TRUE(files::isRealFolder(store->imagesFolder()));
  EXPECT_FALSE(fs::exists(root / "current" / "ocr"));
  EXPECT_TRUE(fs::exists(dir / "outside" / "shot-a.png"));
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(texts)) left.push_back(item.path().filename());
  // Only the scratch file goes; the finished text beside it must stay.
  EXPECT_EQ(left, std::vector<std::string>{"shot-a.png.json"});
}

// A picture whose recognition ran out of time is not tried again at each
// start: it cost minutes and gigabytes the first time.
TEST(StoreTexts, AnImageWhoseRecognitionTimedOutIsNotTriedAgain) {
  TempDir dir;
  std::shared_ptr<AppStore> store = testing::openStore(dir / "root");
  ASSERT_TRUE(store);
  Result<std::string> slow = store->importImage(testing::makePng(), "png");
  // The same bytes are imported twice, yet the test relies on two different names to tell the
  // pictures apart.
  Result<std::string> other = store->importImage(testing::makePng(), "png");
  ASSERT_TRUE(slow.ok() && other.ok());
  NoteDocument document = NoteDocument::empty();
  for (const std::string& name : {*slow, *other}) {
    document.chapters.push_back(Chapter{name, "", "", name, std::nullopt, std::nullopt, std::nullopt});
  }
  ASSERT_TRUE(store->saveDocument(document).ok());
  EXPECT_EQ(store->imagesWithoutText().size(), 2u);
  ASSERT_TRUE(store->noteRecognitionTimedOut(*slow).ok());
  EXPECT_EQ(store->imagesWithoutText(), std::vector<std::string>{*other});
  // Lets go of the first store before the folder is opened again, so the second has to learn of
  // the timeout from disk.
  store.reset();
  store = testing::openStore(dir / "root");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->imagesWithoutText(), std::vector<std::string>{*other});
}

}  // namespace
}  // namespace pagelark
