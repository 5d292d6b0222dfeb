#include "search/search_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/worker_pool.h"
#include "search/document_corpus.h"
#include "search_fixture.h"

namespace pagelark::search {
namespace {

using pagelark::testing::TempDir;
using pagelark::testing::writeText;
using namespace pagelark::search::testing;
using namespace std::chrono_literals;

// The owner's main loop: tasks posted from the worker wait here until the
// test runs them on its own thread.
class OwnerLoop {
 public:
  // The returned function is called from worker threads and keeps a pointer to this loop, so the
  // loop must outlive whatever may still post to it.
  SearchService::PostToOwner poster() {
    return [this](SearchService::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }

  // Runs posted tasks until `done` holds; false after 20 s without.
  bool runUntil(const std::function<bool()>& done) {
    // The deadline is set once for the whole call and not renewed for each task.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is read without the lock, which works because the state it looks at changes
    // only in tasks run on this same thread.
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
      SearchService::Task task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs unlocked: it may cause another post, and locking this mutex twice on one
      // thread would deadlock.
      lock.unlock();
      task();
    }
    return true;
  }

  // Runs whatever has been posted so far.
  void runPosted() {
    std::deque<SearchService::Task> tasks;
    {
      std::lock_guard lock(mutex_);
      // Taking the whole queue in one step lets the tasks run unlocked. Anything posted meanwhile
      // stays queued for a later call.
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<SearchService::Task> tasks_;
};

class SearchServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeDocumentFolder(
        root() / "current", 1765200000000,
        {chapter("c1", "<p>Boodschappen voor het weekend</p>", "https://www.albert.nl/bonus", "Bonusaanbiedingen")},
        "Deze week");
    writeDocumentFolder(
        root() / "archive" / kEntryA, 1765000000000,
        {chapter("a1", "<p>Tulpen in de Keukenhof</p>"),
         chapter("a2", "<p>Fietsroute langs de bollenvelden</p>", "https://route.nl/bollen", "Fietsroutes")},
        "Voorjaar");
    std::filesystem::create_directories(root() / "archive" / kEntryB / "images");  // an entry without doc.json
  }

  files::Path root() const { return dir_ / "data"; }
  files::Path indexFile() const { return root() / "search.sqlite"; }

  // Returns without waiting for the index to be built; a query made right away is answered after
  // that work.
  std::unique_ptr<SearchService> start() {
    return std::make_unique<SearchService>(root(), indexFile(), pool_.executor(), loop_.poster());
  }

  std::vector<SearchHit> search(SearchService& service, const std::string& text) {
    // The optional tells an answer without hits from no answer yet, which a plain empty vector
    // could not.
    std::optional<std::vector<SearchHit>> result;
    service.query(text, 20, [&](std::vector<SearchHit> hits) { result = std::move(hits); });
    EXPECT_TRUE(loop_.runUntil([&] { return result.has_value(); })) << text;
    return result.value_or(std::vector<SearchHit>{});
  }

  // "document/chapter" of every hit, best first.
  std::vector<std::string> find(SearchService& service, const std::string& text) {
    std::vector<std::string> out;
    for (const SearchHit& hit : search(service, text)) out.push_back(hit.documentId + "/" + hit.chapterId);
    return out;
  }

  TempDir dir_;
  // Declared before pool_, so the pool is destroyed first and its threads never post to a loop
  // that is gone.
  OwnerLoop loop_;
  WorkerPool pool_{2};
};

using Hits = std::vector<std::string>;

TEST_F(SearchServiceTest, BuildsTheIndexFromTheFilesOnStart) {
  auto service = start();
  std::vector<SearchHit> hits = search(*service, "keukenhof");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].documentId, kEntryA);
  EXPECT_EQ(hits[0].documentTitle, "Voorjaar");
  EXPECT_EQ(hits[0].created, 1765000000000);
  EXPECT_EQ(hits[0].chapterId, "a1");
  // The page title has "Bonusaanbiedingen"; the shorter word finds it because the last word is a
  // prefix.
  EXPECT_EQ(find(*service, "bonusaanbieding"), Hits{"current/c1"}) << "page title";
  EXPECT_EQ(find(*service, "route.nl"), Hits{std::string(kEntryA) + "/a2"}) << "URL";
  EXPECT_TRUE(std::filesystem::is_regular_file(indexFile()));
}

TEST_F(SearchServiceTest, ASavedDocumentReplacesItsRows) {
  auto service = start();
  writeDocumentFolder(root() / "current", 1765200000000, {chapter("c1", "<p>Verjaardag van oma</p>")}, "Feestje");
  service->documentChanged("current");
  std::vector<SearchHit> hits = search(*service, "oma");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].documentTitle, "Feestje");
  // The old text of c1 must be gone too, not just joined by the new text.
  EXPECT_EQ(find(*service, "boodschappen"), Hits{});
}

TEST_F(SearchServiceTest, ADocumentMovedIntoTheArchiveIsFoundThere) {
  auto service = start();
  // What starting a new document does: "current" becomes an archive entry
  // and a new, empty "current" is made.
  std::filesystem::remove_all(root() / "archive" / kEntryB);
  // The rename needs the target out of the way, since kEntryB's folder from SetUp holds "images"
  // and a folder cannot be renamed onto one that is not empty.
  std::filesystem::rename(root() / "current", root() / "archive" / kEntryB);
  writeDocumentFolder(root() / "current", 1765300000000, {});
  // Both ids are reported because both changed. The single hit below shows the chapter was added
  // under its new id and dropped from "current".
  service->documentChanged(kEntryB);
  service->documentChanged("current");
  std::vector<SearchHit> hits = search(*service, "boodschappen");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].documentId, kEntryB);
  EXPECT_EQ(hits[0].documentTitle, "Deze week");
}

TEST_F(SearchServiceTest, SynchronizeFollowsChangesMadeOutsideTheProgram) {
  auto service = start();
  // Waiting for an answer here makes sure the index was built from the old files, so the changes
  // below can only come in through synchronize.
  ASSERT_EQ(find(*service, "tulpen").size(), 1u);
  std::filesystem::remove_all(root() / "archive" / kEntryA);
  writeDocumentFolder(root() / "archive" / kEntryB, 1765100000000, {chapter("b1", "<p>Herfstbladeren</p>")});
  service->synchronize();
  EXPECT_EQ(find(*service, "tulpen"), Hits{});
  EXPECT_EQ(find(*service, "herfst"), Hits{std::string(kEntryB) + "/b1"});
}

TEST_F(SearchServiceTest, ChangesWhileStoppedAreFoundAtTheNextStart) {
  start()->whenIdle([] {});  // builds the index, then stops at once
  auto first = start();
  ASSERT_EQ(find(*first, "tulpen").size(), 1u);
  // The service is gone before the file changes, so nothing reports the change and the next start
  // has to detect it.
  first.reset();
  writeDocumentFolder(root() / "current", 1765200000000, {chapter("c1", "<p>Zomerfeest</p>")});
  auto second = start();
  EXPECT_EQ(find(*second, "zomerfeest"), Hits{"current/c1"});
  EXPECT_EQ(find(*second, "boodschappen"), Hits{});
}

TEST_F(SearchServiceTest, IdsThatDoNotNameADocumentAreIgnored) {
  // A real document beside the data folder: "../outside" reaches it from the root and
  // "../../outside" from the archive, so an id used as a path unchecked would make it searchable.
  writeDocumentFolder(dir_ / "outside", 1, {chapter("x", "<p>buitenaf</p>")});
  auto service = start();
  // The last id is kEntryA in lower case, so ids have to match in case as well.
  for (const char* id : {"../outside", "../../outside", "/etc", "archive", "", "1765-../../outside",
                         "1765000000-0a1b2c3d-0000-4000-8000-00000000000a"}) {
    service->documentChanged(id);
  }
  EXPECT_EQ(find(*service, "buitenaf"), Hits{});
  EXPECT_EQ(find(*service, "tulpen").size(), 1u);
}

TEST_F(SearchServiceTest, AGarbledIndexFileIsRebuiltOnStart) {
  std::filesystem::create_directories(root());
  writeText(indexFile(), std::string(100000, '\x42'));
  auto service = start();
  EXPECT_EQ(find(*service, "tulpen").size(), 1u);
}

TEST_F(SearchServiceTest, AnIndexFileDamagedWhileInUseIsRebuilt) {
  auto service = start();
  ASSERT_EQ(find(*service, "tulpen").size(), 1u);
  // Garbage written over the open file: the next search fails inside the
  // index, which is then made anew from the files.
  std::string garbage(std::filesystem::file_size(indexFile()), '\x42');
  // In write-ahead mode recent pages can be in the side files, so they are overwritten too where
  // they exist.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    files::Path path = indexFile();
    path += suffix;
    if (std::filesystem::exists(path)) writeText(path, garbage);
  }
  // The search that runs into the damage must itself return the right hit after the rebuild, not
  // an empty answer.
  EXPECT_EQ(find(*service, "tulpen").size(), 1u);
  EXPECT_EQ(find(*service, "weekend"), Hits{"current/c1"});
  // The length is passed because the 16-byte SQLite signature ends in a zero byte, which a plain C
  // string would lose.
  EXPECT_EQ(pagelark::testing::readText(indexFile()).substr(0, 16), std::string("SQLite format 3\0", 16))
      << "the damaged file was replaced";
}

TEST_F(SearchServiceTest, NoCallbackRunsOnceTheServiceIsGone) {
  // Each callback holds a copy of this pointer, so its use count shows how many callbacks are
  // still alive.
  auto counter = std::make_shared<int>(0);
  int called = 0;
  auto service = start();
  for (int i = 0; i < 200; ++i) {
    service->query(i % 2 ? "tulpen" : "fiets", 10, [&called, counter](std::vector<SearchHit>) { ++called; });
    if (i % 10 == 0) service->documentChanged("current");
  }
  std::this_thread::sleep_for(5ms);  // some are answered, some are not
  service.reset();
  // Answers posted before the reset are still queued here. Running them must neither call a
  // callback nor keep one alive.
  loop_.runPosted();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(counter.use_count(), 1) << "every callback was released";
}

TEST_F(SearchServiceTest, AnswersInTheOrderAsked) {
  auto service = start();
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) {
    // Two workers could finish out of order, so the order has to come from the service. Both words
    // have exactly one hit, which also shows that no answer is empty.
    service->query(i % 2 ? "tulpen" : "weekend", 5, [&order, i](std::vector<SearchHit> hits) {
      EXPECT_EQ(hits.size(), 1u);
      order.push_back(i);
    });
  }
  ASSERT_TRUE(loop_.runUntil([&] { return order.size() == 20; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
}

}  // namespace
}  // namespace pagelark::search
