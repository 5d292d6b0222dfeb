// A data folder that a file-sync engine shares with another machine: what
// the other machine writes appears here, and nothing of either side is lost.

#include <filesystem>

#include "app/archive_library.h"
#include "app_fixture.h"
#include "base/texts.h"
#include "image/image_samples.h"
#include "model/document_title.h"

namespace pagelark {
namespace {

namespace fs = std::filesystem;
using namespace pagelark::testing;

// Leaves the "image" key out when there is no picture, so the result can be compared directly with
// what the store gives back.
Json chapterJson(const std::string& id, const std::string& md, const std::string& image = "") {
  Json chapter = {{"id", id}, {"html", "<p>" + md + "</p>"}, {"md", md}};
  if (!image.empty()) chapter["image"] = image;
  return chapter;
}

// The creation time has a fixed default, so two documents built from equal chapters are equal as
// JSON and as dumped text.
Json documentJson(Json chapters, double created = 1700000000000) {
  return {{"created", created}, {"chapters", std::move(chapters)}};
}

// Writes `document` as another program does: a whole new file renamed into
// place.
void writeAsSyncEngine(const fs::path& file, const Json& document) {
  // The scratch file lies in the target's own folder, which keeps the rename within one file
  // system. A reader then finds either the old document or the new one, never part of it.
  fs::path scratch = file.parent_path() / (".syncthing." + file.filename().string() + ".tmp");
  writeText(scratch, document.dump());
  fs::rename(scratch, file);
}

// The app on a data folder that the tests change behind its back. SetUp spends one look on the
// starting state, so later events come from what a test does.
class SyncedFolder : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app->watchDataFolder();
    look();  // the first look notes what the archive holds
  }

  // One look at the folder, with what it hands to workers done.
  void look() {
    // The qualified name reaches the app's own class, since this fixture is also called
    // SyncedFolder. Moving the loop's clock by one interval makes a look due without real waiting.
    loop.advance(pagelark::SyncedFolder::kLookInterval);
    pump();
  }

  // Events pile up over a whole test, so the counts are running totals: a second change is
  // expected to give 2, not 1.
  size_t eventsNamed(const std::string& name) const {
    size_t count = 0;
    for (const Json& event : page.events) count += event["name"] == name;
    return count;
  }

  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const Json& event : page.events) {
      if (event["name"] == "doc:notice") texts.push_back(event["payload"]["message"]);
    }
    return texts;
  }

  Json archiveList() { return call("archive:list").result.value_or(Json()); }

  // Gives one id for each hit: "current" for the current document, or the archive folder's name
  // for an archived one.
  std::vector<std::string> searchDocuments(const std::string& word) {
    std::vector<std::string> ids;
    for (const Json& hit : call("search:query", {word}).result.value_or(Json::array())) ids.push_back(hit["document"]);
    return ids;
  }

  // An archive entry as another machine makes it, with its pictures.
  fs::path otherMachineEntry(const std::string& name, const Json& document, const std::vector<std::string>& images) {
    // The pictures are written before doc.json, so the entry is already complete when its document
    // appears.
    fs::path folder = store->archiveFolder() / name;
    fs::create_directories(folder / "images");
    for (const std::string& image : images) writeText(folder / "images" / image, makePng());
    writeAsSyncEngine(folder / "doc.json", document);
    return folder;
  }

  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
  // the test that called it.
  void saveHere(const Json& document) {
    Answer saved = call("doc:save", {document});
    ASSERT_TRUE(saved.result) << saved.error.value_or("");
  }
};

// Names the entry's folder in the archive, and is also the id that search answers with.
constexpr const char* kEntry = "1765000000-0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D";

TEST_F(SyncedFolder, TheSearchIndexLivesOutsideTheDataFolderAndAnOldOneThereGoes) {
  const fs::path root = store->root();
  saveHere(documentJson(Json::array({chapterJson("a", "vuurtoren")})));
  EXPECT_EQ(searchDocuments("vuurtoren"), std::vector<std::string>{"current"});
  // Closing the app first lets go of the index, so the files can be checked and replaced without
  // it holding them open.
  app.reset();
  EXPECT_TRUE(fs::exists(root.parent_path() / "root.machine" / "search.sqlite"));
  for (const char* name : {"search.sqlite", "search.sqlite-wal", "search.sqlite-shm"}) {
    EXPECT_FALSE(fs::exists(root / name)) << name;
    // These are not databases at all. If the app opened them as its index, the search after the
    // restart could not find the word.
    writeText(root / name, "een index van een andere computer");
  }
  open();
  EXPECT_EQ(searchDocuments("vuurtoren"), std::vector<std::string>{"current"});
  for (const char* name : {"search.sqlite", "search.sqlite-wal", "search.sqlite-shm"}) {
    EXPECT_FALSE(fs::exists(root / name)) << name;
  }
}

TEST_F(SyncedFolder, AnEntryFromAnotherMachineAppearsChangesAndGoesWhileTheAppRuns) {
  fs::path folder = otherMachineEntry(kEntry, documentJson(Json::array({chapterJson("a", "zeilboot", "shot-1.png")})),
                                      {"shot-1.png"});
  look();
  look();
  // Two looks but one event: an entry that has been announced is not announced again while it
  // stays the same.
  EXPECT_EQ(eventsNamed("archive:changed"), 1u);
  ASSERT_EQ(archiveList().size(), 1u);
  EXPECT_EQ(searchDocuments("zeilboot"), std::vector<std::string>{kEntry});

  // The new version drops both the old word and the picture. The old word must stop matching, so
  // the entry's index text is replaced rather than added to.
  writeAsSyncEngine(folder / "doc.json", documentJson(Json::array({chapterJson("a", "roeiboot")})));
  look();
  look();
  EXPECT_EQ(eventsNamed("archive:changed"), 2u);
  EXPECT_EQ(searchDocuments("zeilboot"), std::vector<std::string>{});
  EXPECT_EQ(searchDocuments("roeiboot"), std::vector<std::string>{kEntry});

  // Once the folder is gone, the entry has to leave both the list and the index, or a search would
  // lead to a document that no longer exists.
  fs::remove_all(folder);
  look();
  look();
  EXPECT_EQ(eventsNamed("archive:changed"), 3u);
  EXPECT_TRUE(archiveList().empty());
  EXPECT_EQ(searchDocuments("roeiboot"), std::vector<std::string>{});
}

// An engine brings a folder file by file: until the last picture is there
// the document is not shown (a thumbnail or chapter would be broken), and
// its files are never touched.
TEST_F(SyncedFolder, AHalfSyncedEntryIsShownOnlyOnceItIsWhole) {
  // One step in the arrival of a folder, and whether the archive may list the entry after it.
  struct Stage {
    const char* name;
    std::function<void(const fs::path&)> step;
    bool listed;
  };
  fs::path folder = store->archiveFolder() / kEntry;
  const Json document = documentJson(Json::array({chapterJson("a", "kano", "shot-1.png")}));
  // The stages build on each other in the same folder, so their order matters. The document names
  // shot-1.png, and neither its absence nor a scratch file with another name counts as having it.
  const std::vector<Stage> stages = {
      {"only the pictures' folder", [](const fs::path& f) { fs::create_directories(f / "images"); }, false},
      {"the document, its picture still missing",
       [&](const fs::path& f) { writeAsSyncEngine(f / "doc.json", document); }, false},
      {"the picture being written",
       [](const fs::path& f) { writeText(f / "images" / ".syncthing.shot-1.png.tmp", "half"); }, false},
      {"the picture in place",
       [](const fs::path& f) {
         fs::remove(f / "images" / ".syncthing.shot-1.png.tmp");
         writeText(f / "images" / "shot-1.png", makePng());
       },
       true},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    stage.step(folder);
    look();
    look();
    EXPECT_EQ(archiveList().size(), stage.listed ? 1u : 0u);
  }
  // After four stages of two looks each, the file still holds the exact text the other side wrote.
  EXPECT_EQ(readText(folder / "doc.json"), document.dump());
}

TEST_F(SyncedFolder, TheOtherMachinesNewerVersionIsTakenWhenNothingHereIsUnsaved) {
  saveHere(documentJson(Json::array({chapterJson("a", "eerste versie")})));
  // Adds a chapter whose picture is not there yet, which is what holds the takeover back at the
  // first look.
  const Json theirs =
      documentJson(Json::array({chapterJson("a", "eerste versie"), chapterJson("b", "van daar", "shot-2.png")}));
  writeAsSyncEngine(store->docFile(), theirs);
  look();
  EXPECT_EQ(eventsNamed("doc:flush"), 0u) << "its picture has not come yet";
  writeText(store->imagesFolder() / "shot-2.png", makePng());
  look();
  // The takeover is an exchange with the page: "doc:flush" asks it to save what is still unsaved,
  // and "doc:flushed" says it is done. The page saves nothing in between here, so the other
  // version may replace the current one.
  ASSERT_EQ(eventsNamed("doc:flush"), 1u);
  call("doc:flushed");
  ASSERT_EQ(eventsNamed("doc:replaced"), 1u);
  EXPECT_EQ(page.events.back()["name"], "doc:notice");
  EXPECT_EQ(notices(), std::vector<std::string>{std::string(texts::otherVersionTaken)});
  EXPECT_EQ(documentToJson(store->document()), theirs);
  // The file keeps the other side's bytes. The archive stays empty too, as the version replaced
  // here held nothing unsaved.
  EXPECT_EQ(readText(store->docFile()), theirs.dump());
  EXPECT_TRUE(archiveList().empty());
  EXPECT_EQ(searchDocuments("daar"), std::vector<std::string>{"current"});
}

TEST_F(SyncedFolder, WordsTypedHereStayCurrentAndTheOtherVersionGoesIntoTheArchive) {
  saveHere(documentJson(Json::array({chapterJson("a", "samen begonnen")})));
  // Both versions share chapter a and then part ways, one with b and the other with c, so taking
  // either one alone would lose words.
  const Json theirs = documentJson(Json::array({chapterJson("a", "samen begonnen"), chapterJson("b", "daarginds")}));
  const Json mine = documentJson(Json::array({chapterJson("a", "samen begonnen"), chapterJson("c", "hiervandaan")}));
  writeAsSyncEngine(store->docFile(), theirs);
  look();
  ASSERT_EQ(eventsNamed("doc:flush"), 1u);
  // The page saves what the user typed before it answers.
  saveHere(mine);
  // The save between the two messages is what separates this from the test above: the same answer
  // now leads to an archived copy instead of a replaced document.
  call("doc:flushed");
  EXPECT_EQ(eventsNamed("doc:replaced"), 0u);
  EXPECT_EQ(notices(), std::vector<std::string>{std::string(texts::otherVersionArchived)});
  EXPECT_EQ(documentToJson(store->document()), mine);
  EXPECT_EQ(readText(store->docFile()), mine.dump());
  Json list = archiveList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], std::string(texts::otherVersionTitle));
  EXPECT_EQ(searchDocuments("daarginds"), std::vector<std::string>{list[0]["id"]});
  EXPECT_EQ(searchDocuments("hiervandaan"), std::vector<std::string>{"current"});
}

// Before any look: a save, a new document or a restore never writes over a
// version the store did not write itself.
TEST_F(SyncedFolder, NoChangeOfTheCurrentDocumentWritesOverTheOtherVersion) {
  const Json theirs = documentJson(Json::array({chapterJson("x", "onvervangbaar")}));
  const Json mine = documentJson(Json::array({chapterJson("m", "eigen werk")}));
  std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"doc:save", [&] { saveHere(mine); }},
      {"doc:new", [&] { ASSERT_TRUE(call("doc:new").result); }},
  };
  for (auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Each round starts from the same current document, because the round before leaves something
    // else there. The archive is counted after this save, so entries it may cause are not credited
    // to the change under test.
    saveHere(mine);
    size_t before = archiveList().size();
    writeAsSyncEngine(store->docFile(), theirs);
    change();
    Json list = archiveList();
    bool kept = false;
    for (const Json& entry : list) {
      // Reads each entry back from disk and compares its content, since a new entry in the list
      // does not by itself prove that the words survived.
      Result<archive_library::Document> read = archive_library::read(store->root(), entry["id"].get<std::string>());
      kept = kept || (read && documentToJson(read->document) == theirs);
    }
    EXPECT_TRUE(kept) << list.dump();
    // Both rounds use the same `theirs`, so in the second one `kept` could be true thanks to the
    // first round's entry. The growing count shows that this change archived something as well.
    EXPECT_GT(list.size(), before);
  }
}

TEST_F(SyncedFolder, ConflictCopiesOfTheDocumentBecomeArchivedDocuments) {
  saveHere(documentJson(Json::array({chapterJson("a", "hier")})));
  // Two naming styles for conflict copies, each holding a word of its own, so a search can tell
  // which copy became which entry.
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"doc.sync-conflict-20261217-231500-ABCDEFG.json", "syncthingconflict"},
      {"doc (conflicted copy 2026-12-17 231500).json", "nextcloudconflict"},
  };
  for (const auto& [file, word] : copies) {
    writeText(store->currentFolder() / file, documentJson(Json::array({chapterJson("a", word)})).dump());
  }
  // Cut-off JSON under a valid conflict name: it must not become an entry, which is why the
  // archive holds two documents and not three.
  writeText(store->currentFolder() / "doc.sync-conflict-20261217-231501-ABCDEFG.json", "{half");
  look();
  look();
  EXPECT_EQ(archiveList().size(), 2u);
  for (const auto& [file, word] : copies) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(fs::exists(store->currentFolder() / file));
    std::vector<std::string> found = searchDocuments(word);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0], "current");
  }
  EXPECT_TRUE(fs::exists(store->currentFolder() / "doc.sync-conflict-20261217-231501-ABCDEFG.json"))
      << "a copy that cannot be read stays where the user can find it";
  // Two copies were archived, yet the user gets a single notice.
  EXPECT_EQ(notices(), std::vector<std::string>{std::string(texts::conflictCopyArchived)});
  for (const Json& entry : archiveList()) EXPECT_EQ(entry["title"], std::string(texts::conflictCopyTitle));
  EXPECT_EQ(searchDocuments("hier"), std::vector<std::string>{"current"});
}

}  // namespace
}  // namespace pagelark
