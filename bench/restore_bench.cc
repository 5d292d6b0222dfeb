// Restoring a large archived document ("archive:restore"): how long the
// main loop is held when the entry's document is read there, as it was,
// against now, where a worker reads it and the main loop only moves the
// folders. The worker's reading time is shown beside.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "model/document.h"
#include "model/document_folder.h"

using namespace pagelark;

namespace {

// About 50 MB of text in 5,000 chapters.
NoteDocument largeDocument() {
  NoteDocument document = NoteDocument::empty();
  for (int i = 0; i < 5000; ++i) {
    std::string text = "Hoofdstuk " + std::to_string(i) + ": " + std::string(5000, 'x');
    document.chapters.push_back(Chapter{std::to_string(i), "<p>" + text + "</p>", text, std::nullopt,
                                        "https://example.com/" + std::to_string(i), "Pagina"});
  }
  return document;
}

// The one entry of the archive; a restore of it moves the current document
// (which has content) into the archive, so there is always exactly one.
std::string onlyEntry(const AppStore& store) {
  for (const auto& item : std::filesystem::directory_iterator(store.archiveFolder())) {
    return item.path().filename().string();
  }
  std::abort();
}

}  // namespace

int main() {
  files::Path root;
  std::shared_ptr<AppStore> store = bench::openTemporaryStore(root);
  NoteDocument large = largeDocument();
  if (!store->saveDocument(large)) std::abort();
  if (!store->newDocument()) std::abort();
  if (!store->saveDocument(large)) std::abort();
  std::printf("doc.json: %.1f MB\n", double(std::filesystem::file_size(store->docFile())) / 1e6);

  auto ms = [](auto start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> before, read, moved;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    if (!store->restoreArchived(onlyEntry(*store))) std::abort();
    before.push_back(ms(start));

    std::string entry = onlyEntry(*store);
    start = std::chrono::steady_clock::now();
    Result<NoteDocument> document = readDocumentIn(store->archiveFolder() / entry);
    read.push_back(ms(start));
    if (!document) std::abort();
    start = std::chrono::steady_clock::now();
    if (!store->restoreArchived(entry, std::move(document).value(), {})) std::abort();
    moved.push_back(ms(start));
  }
  auto median = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  std::printf("main loop held, read there (before): %9.2f ms\n", median(before));
  std::printf("main loop held, read on a worker:    %9.2f ms   (the worker reads for %.2f ms)\n", median(moved),
              median(read));
  files::removeAllQuietly(root);
}
