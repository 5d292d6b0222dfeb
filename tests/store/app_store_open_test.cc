/*
 * Opens stores on roots prepared in a temporary folder and checks what opening creates, reads,
 * refuses and leaves alone. A test first lays out files, then calls AppStore::open with options
 * that point into that folder, and compares both the files and the opened store with what it
 * expects. Import from a legacy folder is covered as a whole: it either brings over the document,
 * images and archive or leaves no new root. The last test checks which names the store accepts as
 * image files.
 */
#include "store/app_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// A document with one chapter. The import tests compare files with this exact text, so they also
// notice a document that was decoded and written again instead of copied.
const char* kDoc = R"({"created":12.5,"chapters":[{"id":"1","html":"<p>a</p>","md":"a"}]})";

class StoreOpen : public ::testing::Test {
 protected:
  // A root of std::nullopt asks for the default one, which is derived from appSupport. Pointing
  // that into the temporary folder keeps the tests away from the user's real application data.
  AppStore::Options options(std::optional<fs::path> root, std::optional<fs::path> legacy = std::nullopt) {
    AppStore::Options o;
    o.root = std::move(root);
    o.legacyRoot = std::move(legacy);
    o.appSupport = dir / "support";
    return o;
  }
  TempDir dir;
};

// An empty document and default settings exist in memory only; reading them does not bring their
// files into being.
TEST_F(StoreOpen, FreshRootCreatesFoldersAndWritesNoFiles) {
  auto store = AppStore::open(options(dir / "root"));
  ASSERT_TRUE(store.ok()) << store.error().description();
  EXPECT_TRUE(fs::is_directory(dir / "root/current/images"));
  EXPECT_TRUE(fs::is_directory(dir / "root/archive"));
  EXPECT_FALSE(fs::exists(dir / "root/current/doc.json"));
  EXPECT_FALSE(fs::exists(dir / "root/settings.json"));
  EXPECT_TRUE((*store)->document().chapters.empty());
  EXPECT_FALSE((*store)->settings().trashOriginals);
  EXPECT_TRUE((*store)->pendingDeletes().empty());
}

// Asks for the path alone, without opening a store. The preview edition has a root of its own, so
// the two do not share documents.
TEST_F(StoreOpen, DefaultRootDependsOnTheEdition) {
  AppStore::Options o = options(std::nullopt);
  EXPECT_EQ(AppStore::chooseRoot(o), dir / "support" / "Pagelark Native");
  o.preview = true;
  EXPECT_EQ(AppStore::chooseRoot(o), dir / "support" / "Pagelark Native Preview");
}

TEST_F(StoreOpen, ReadsStoredDocumentAndSettings) {
  writeText(dir / "root/current/doc.json", kDoc);
  writeText(dir / "root/settings.json", R"({"trashOriginals":true})");
  auto store = AppStore::open(options(dir / "root"));
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->document().created, 12.5);
  ASSERT_EQ((*store)->document().chapters.size(), 1u);
  EXPECT_TRUE((*store)->settings().trashOriginals);
}

// Three kinds of unusable content: an empty file, valid JSON without chapters, and binary data.
// The length of 9 counts the two control bytes and the seven letters of "garbage", and keeps the
// leading zero byte from ending the string.
TEST_F(StoreOpen, UnreadableDocumentFailsAndIsLeftUntouched) {
  for (std::string content : {std::string(), std::string("{\"created\":1}"), std::string("\x00\x01garbage", 9)}) {
    // Each content gets its own folder, so no round finds files of the one before.
    TempDir local;
    writeText(local / "root/current/doc.json", content);
    AppStore::Options o = options(local / "root");
    auto store = AppStore::open(o);
    ASSERT_FALSE(store.ok());
    EXPECT_TRUE(isStoreError(store.error(), StoreError::unreadableDocument));
    EXPECT_EQ(readText(local / "root/current/doc.json"), content);
    EXPECT_EQ(fs::file_size(local / "root/current/doc.json"), content.size());
  }
}

// Exclusive use binds only openings that ask for it too: a second exclusive open is refused, while
// a plain one still succeeds.
TEST_F(StoreOpen, AnExclusiveStoreKeepsItsRootFromOthersUntilItCloses) {
  AppStore::Options exclusive = options(dir / "root");
  exclusive.exclusive = true;
  auto first = AppStore::open(exclusive);
  ASSERT_TRUE(first.ok()) << first.error().description();
  // A write of the first that a crash would have left half done.
  writeText(dir / "root/current/.pagelark-doc.json.tmp", "half");

  // The refusal has to come before the sweep of temporary files, as such a file may belong to a
  // write that the first store is still making.
  auto second = AppStore::open(exclusive);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(isStoreError(second.error(), StoreError::storeInUse));
  EXPECT_TRUE(fs::exists(dir / "root/current/.pagelark-doc.json.tmp")) << "the refused open swept the first's files";
  // Only the apps ask for the root to themselves.
  EXPECT_TRUE(AppStore::open(options(dir / "root")).ok());

  // Lets go of the store inside the result, which ends its hold on the root; the same options then
  // open it again.
  first->reset();
  EXPECT_TRUE(AppStore::open(exclusive).ok());
}

// Unlike an unreadable document, unreadable settings do not stop the opening. The file is not
// overwritten with the defaults either, so its content remains for the user to repair.
TEST_F(StoreOpen, UnreadableSettingsGiveDefaultsAndStayAsTheyAre) {
  writeText(dir / "root/settings.json", "not json");
  auto store = AppStore::open(options(dir / "root"));
  ASSERT_TRUE(store.ok());
  EXPECT_FALSE((*store)->settings().trashOriginals);
  EXPECT_EQ(readText(dir / "root/settings.json"), "not json");
}

// The root's path is taken by a plain file, so no folders can be made below it; the caller gets
// the system's error.
TEST_F(StoreOpen, FolderCreationFailureIsReported) {
  writeText(dir / "root", "a file where the root should be");
  auto store = AppStore::open(options(dir / "root"));
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().domain(), ErrorDomain::posix);
  EXPECT_FALSE(store.error().description().empty());
}

// Fills a legacy folder with a document, an archive entry and settings.
void makeLegacy(const fs::path& legacy, bool withDoc, bool withSettings) {
  // Images and an archive entry are written even without a document, so that a refused import can
  // be put down to the missing document alone.
  if (withDoc) writeText(legacy / "current/doc.json", kDoc);
  writeText(legacy / "current/images/shot-1.png", "png");
  writeText(legacy / "archive/1-A/doc.json", kDoc);
  if (withSettings) writeText(legacy / "settings.json", R"({"trashOriginals":true})");
}

TEST_F(StoreOpen, LegacyImportCopiesCurrentAndArchiveAndLeavesTheLegacyFolder) {
  makeLegacy(dir / "legacy", true, false);
  auto store = AppStore::open(options(dir / "root", dir / "legacy"));
  ASSERT_TRUE(store.ok()) << store.error().description();
  EXPECT_EQ(readText(dir / "root/current/doc.json"), kDoc);
  EXPECT_EQ(readText(dir / "root/current/images/shot-1.png"), "png");
  EXPECT_EQ(readText(dir / "root/archive/1-A/doc.json"), kDoc);
  EXPECT_FALSE(fs::exists(dir / "root/settings.json"));
  EXPECT_FALSE((*store)->settings().trashOriginals);
  EXPECT_EQ((*store)->document().chapters.size(), 1u);
  EXPECT_EQ(readText(dir / "legacy/current/doc.json"), kDoc) << "legacy folder unchanged";
  // The staging folder of an import lies beside the root, so the parent folder is searched for
  // leftovers.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".pagelark-native-import-"), std::string::npos);
  }
}

// When the legacy folder is imported: only into a root that does not exist
// yet, only from the legacy folder named for a given root (the default one
// only for the default root), and only when it holds a document; its
// settings come along.
TEST(StoreOpenLegacy, ImportsOnlyAWholeLegacyStoreIntoANewRoot) {
  struct Case {
    const char* what;
    const char* legacyAt;  // where the legacy store lies
    bool withDocument, withSettings;
    // Without rootGiven the store picks the default root, and without legacyGiven it is left to
    // find the legacy folder itself. With rootExists the root is there but empty, which is already
    // enough to rule out an import.
    bool rootGiven, legacyGiven, rootExists;
    bool imported;
  } cases[] = {
      {"settings come along", "legacy", true, true, true, true, false, true},
      {"a legacy folder without a document", "legacy", false, true, true, true, false, false},
      {"an existing empty root", "legacy", true, true, true, true, true, false},
      {"a given root never takes the default legacy folder", "support/Pagelark", true, true, true, false, false, false},
      {"the default root takes the default legacy folder", "support/Pagelark", true, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeLegacy(dir / c.legacyAt, c.withDocument, c.withSettings);
    if (c.rootExists) fs::create_directories(dir / "root");
    AppStore::Options o;
    if (c.rootGiven) o.root = dir / "root";
    if (c.legacyGiven) o.legacyRoot = dir / c.legacyAt;
    o.appSupport = dir / "support";
    // Has to agree with the root that the store picks when none is given.
    fs::path root = c.rootGiven ? dir / "root" : dir / "support/Pagelark Native";
    auto store = AppStore::open(o);
    ASSERT_TRUE(store.ok()) << store.error().description();
    if (c.imported) {
      EXPECT_EQ(readText(root / "current/doc.json"), kDoc);
    } else {
      EXPECT_FALSE(fs::exists(root / "current/doc.json"));
    }
    // The archive goes with the document: both are brought over or neither is.
    EXPECT_EQ(fs::exists(root / "archive/1-A"), c.imported);
    // Settings need both conditions. The first row has them and carries true over; the last row is
    // imported without a settings file, so none appears and the default false holds.
    bool settingsCarried = c.imported && c.withSettings;
    EXPECT_EQ(fs::exists(root / "settings.json"), settingsCarried);
    EXPECT_EQ((*store)->settings().trashOriginals, settingsCarried);
  }
}

TEST_F(StoreOpen, FailedLegacyImportRemovesStagingAndLeavesNoRoot) {
  makeLegacy(dir / "legacy", true, false);
  // A named pipe cannot be copied, so the archive copy fails part-way.
  ASSERT_EQ(mkfifo((dir / "legacy/archive/pipe").c_str(), 0600), 0);
  auto store = AppStore::open(options(dir / "root", dir / "legacy"));
  ASSERT_FALSE(store.ok());
  // An import only goes into a root that does not exist, so a half-made root would keep a later
  // opening from trying again.
  EXPECT_FALSE(fs::exists(dir / "root"));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".pagelark-native-import-"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir / "legacy/current/doc.json"));
}

// A name must be one path component with a png, jpg or jpeg extension in any letter case. "..png"
// passes because it is an ordinary file name despite its dots, while ".." and "png" have no such
// extension.
TEST(ImageFile, AcceptsOnlySingleComponentImageNames) {
  TempDir dir;
  AppStore::Options o;
  o.root = dir / "root";
  auto store = AppStore::open(o);
  ASSERT_TRUE(store.ok());
  const fs::path images = (*store)->imagesFolder();
  for (std::string name : {"shot-1.png", "shot-1.PNG", "x.jpeg", "a.JpG", "..png"}) {
    auto file = (*store)->imageFile(name);
    ASSERT_TRUE(file.has_value()) << name;
    // The name is joined as given, with its letter case kept; the file itself need not exist.
    EXPECT_EQ(*file, images / name);
  }
  // Both kinds of slash are refused, also at the end. The length of 6 keeps the zero byte inside
  // "a\0.png", which would otherwise end the string after the "a".
  for (std::string name : std::vector<std::string>{"a/b.png", "a\\b.png", "x.gif", "png", "", "../doc.json",
                                                   "../../x.png/", std::string("a\0.png", 6), "x.png.txt", ".."}) {
    EXPECT_FALSE((*store)->imageFile(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace pagelark
