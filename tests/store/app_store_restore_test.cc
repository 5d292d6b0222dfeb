#include <gtest/gtest.h>

#include "store/app_store.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::readText;
using testing::writeText;

constexpr const char* kEntry = "1797400000-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class StoreRestore : public testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    entry = store->archiveFolder() / kEntry;
    writeText(entry / "doc.json", R"({"created":5,"chapters":[{"id":"old","html":"","md":"vroeger"}]})");
    writeText(entry / "images" / "shot-old.png", "png");
  }

  // Entries in the archive other than kEntry.
  std::vector<fs::path> otherEntries() {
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
  now.chapters.push_back(Chapter{"now", "<p>nu</p>", "nu", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(store->saveDocument(now).ok());
  writeText(store->currentFolder() / "title.json", R"({"title":"Nu"})");

  auto restored = store->restoreArchived(kEntry);
  ASSERT_TRUE(restored.ok()) << restored.error().description();
  EXPECT_EQ(restored->chapters.at(0).md, "vroeger");
  EXPECT_EQ(store->document().chapters.at(0).id, "old");
  EXPECT_TRUE(fs::exists(store->imagesFolder() / "shot-old.png"));
  EXPECT_FALSE(fs::exists(entry));
  auto others = otherEntries();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_NE(readText(others[0] / "doc.json").find("\"now\""), std::string::npos);
  EXPECT_EQ(readText(others[0] / "title.json"), R"({"title":"Nu"})");
}

TEST_F(StoreRestore, AnEmptyCurrentDocumentIsDiscarded) {
  ASSERT_TRUE(store->restoreArchived(kEntry).ok());
  EXPECT_TRUE(otherEntries().empty());
  EXPECT_EQ(store->document().created, 5);
}

TEST_F(StoreRestore, NamesOutsideTheArchiveAndUnreadableEntriesChangeNothing) {
  NoteDocument now = NoteDocument::empty();
  now.chapters.push_back(Chapter{"now", "", "nu", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(store->saveDocument(now).ok());
  writeText(store->archiveFolder() / "broken" / "doc.json", "{niet json");
  fs::create_directories(dir / "outside" / "images");
  writeText(dir / "outside" / "doc.json", R"({"created":1,"chapters":[]})");
  fs::create_directory_symlink(dir / "outside", store->archiveFolder() / "link");
  struct Case {
    const char* name;
    std::string entry;
  };
  const Case cases[] = {
      {"empty", ""},           {"dot dot", ".."},           {"climbs out", "../../outside"},
      {"absolute", (dir / "outside").string()}, {"link to elsewhere", "link"}, {"missing", "1-X"},
      {"unreadable doc.json", "broken"},
  };
  for (const Case& c : cases) {
    auto restored = store->restoreArchived(c.entry);
    EXPECT_FALSE(restored.ok()) << c.name;
    EXPECT_EQ(store->document().chapters.at(0).id, "now") << c.name;
    EXPECT_NE(readText(store->docFile()).find("\"now\""), std::string::npos) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir / "outside" / "doc.json"));
  EXPECT_TRUE(fs::exists(entry));
}

}  // namespace
}  // namespace pagelark
