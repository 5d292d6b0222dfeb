// Full-text search over an archive of 500 documents with 20 chapters each
// (10,000 chapters), and the cost of indexing one save of the current
// document. Run: build/bench/search_bench
// (add --benchmark_repetitions=N for medians over N runs).
#include <benchmark/benchmark.h>

#include <random>

#include "base/files.h"
#include "base/uuid.h"
#include "model/document.h"
#include "model/document_title.h"
#include "search/document_corpus.h"
#include "search/search_index.h"

using namespace pagelark;
using namespace pagelark::search;

namespace {

constexpr int kDocuments = 500;
constexpr int kChaptersPerDocument = 20;

// A vocabulary of made-up Dutch-looking words with a few real ones, drawn
// with a Zipf-like skew so that some words are everywhere and most are rare.
class Words {
 public:
  explicit Words(unsigned seed) : random_(seed) {
    const char* syllables[] = {"ver",  "ge",   "be",   "on",   "de",  "kan",  "tel",   "oor",  "sch",  "aal",
                               "berg", "lijk", "heid", "stra", "wo",  "ning", "fiets", "zee",  "land", "bloem",
                               "huis", "werk", "cafe", "één",  "coö", "rdi",  "natie", "brug", "molen"};
    std::uniform_int_distribution<size_t> pick(0, std::size(syllables) - 1);
    std::uniform_int_distribution<int> length(1, 4);
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      for (int n = length(random_); n > 0; --n) word += syllables[pick(random_)];
      words_.push_back(word);
    }
    for (const char* w : {"de", "het", "een", "en", "van", "in", "is", "op", "met", "voor"})
      words_.insert(words_.begin(), w);
  }

  const std::string& next() {
    // Index ~ exp(uniform) gives the skew cheaply.
    double u = std::uniform_real_distribution<double>(0, std::log(double(words_.size())))(random_);
    return words_[size_t(std::exp(u)) - 1];
  }

  std::string sentence(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i) out += ' ';
      out += next();
    }
    return out;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

Chapter makeChapter(Words& words, int index) {
  std::string html;
  for (int p = 0; p < 3; ++p) html += "<p>" + words.sentence(50) + " <b>" + words.next() + "</b>.</p>";
  return {std::to_string(index),
          html,
          words.sentence(150),
          "shot-" + newUUID() + ".png",
          "https://www." + words.next() + ".nl/" + words.next() + "/" + words.next() + "?id=" + std::to_string(index),
          words.sentence(6),
          std::nullopt};
}

NoteDocument makeDocument(Words& words, int chapters, double created) {
  NoteDocument document{created, {}};
  for (int i = 0; i < chapters; ++i) document.chapters.push_back(makeChapter(words, i));
  return document;
}

std::string entryName(int i) {
  char uuid[37];
  std::snprintf(uuid, sizeof uuid, "0A1B2C3D-0000-4000-8000-%012d", i);
  return std::to_string(1760000000 + i * 3600) + "-" + uuid;
}

// The data folder and its index, made once for every benchmark.
struct Archive {
  files::Path root = files::tempDir() / ("pagelark-search-bench-" + newUUID());
  std::unique_ptr<SearchIndex> index;
  double buildSeconds = 0;

  Archive() {
    Words words(42);
    for (int d = 0; d < kDocuments; ++d) {
      files::Path folder = root / "archive" / entryName(d);
      if (!files::createDirectories(folder / "images")) std::abort();
      NoteDocument document = makeDocument(words, kChaptersPerDocument, (1760000000.0 + d * 3600) * 1000);
      // A word that occurs in three chapters of the whole archive.
      if (d == 10 || d == 250 || d == 499) document.chapters[5].html += "<p>zonnebloemveld</p>";
      if (!files::writeFile(folder / "doc.json", encodeDocument(document)) ||
          !writeDocumentTitle(folder, "Notities " + words.sentence(2))) {
        std::abort();
      }
    }
    auto start = std::chrono::steady_clock::now();
    index = SearchIndex::open(root / "search.sqlite");
    std::vector<IndexedDocument> documents;
    for (const std::string& id : listDocumentIds(root)) documents.push_back(*loadIndexedDocument(root, id));
    if (!index->replaceAll(documents)) std::abort();
    buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ~Archive() {
    index.reset();
    files::removeAllQuietly(root);
  }
};

Archive& archive() {
  static Archive instance;
  return instance;
}

void search(benchmark::State& state, const char* text) {
  SearchIndex& index = *archive().index;
  size_t hits = 0;
  for (auto _ : state) {
    Result<std::vector<SearchHit>> result = index.query(text, 50);
    if (!result) state.SkipWithError("query failed");
    hits = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits"] = double(hits);
}

BENCHMARK_CAPTURE(search, rare_word, "zonnebloemveld");
BENCHMARK_CAPTURE(search, word_and_typed_prefix, "zonnebloemveld fie");
BENCHMARK_CAPTURE(search, common_word, "de");
BENCHMARK_CAPTURE(search, two_words, "fiets zee");
BENCHMARK_CAPTURE(search, short_prefix, "ve");
BENCHMARK_CAPTURE(search, diacritics, "cafe");
BENCHMARK_CAPTURE(search, no_match, "xylofoon");

// What the worker does for one "doc:save" while the user types in one
// chapter of the current document: read the folder, reduce every chapter
// to plain text, and bring the document's rows up to date in a
// transaction, with the 10,000 archived chapters beside it. The saves
// alternate between two versions that differ in one chapter.
void indexOneSave(benchmark::State& state) {
  Archive& a = archive();
  Words words(7);
  files::Path current = a.root / "current";
  if (!files::createDirectories(current / "images")) std::abort();
  NoteDocument document = makeDocument(words, int(state.range(0)), 1765000000000.5);
  NoteDocument typed = document;
  typed.chapters[typed.chapters.size() / 2].html += "<p>een zin erbij</p>";
  std::string versions[] = {encodeDocument(document), encodeDocument(typed)};
  if (!files::writeFile(current / "doc.json", versions[0])) std::abort();
  if (!a.index->replaceDocument(*loadIndexedDocument(a.root, kCurrentDocumentId))) std::abort();
  size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!files::writeFile(current / "doc.json", versions[++n % 2])) std::abort();
    state.ResumeTiming();
    std::optional<IndexedDocument> indexed = loadIndexedDocument(a.root, kCurrentDocumentId);
    if (!indexed || !a.index->replaceDocument(*indexed)) state.SkipWithError("indexing failed");
  }
  state.counters["doc_MB"] = double(versions[0].size()) / 1e6;
}
BENCHMARK(indexOneSave)->Arg(30)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first indexing of a document: every row is new (a document moved into
// the archive gets a new id, so all its rows are written again).
void indexNewDocument(benchmark::State& state) {
  Archive& a = archive();
  Words words(9);
  IndexedDocument indexed =
      indexedDocumentOf(entryName(100000), "", "", makeDocument(words, int(state.range(0)), 1765000000000.5));
  for (auto _ : state) {
    if (!a.index->replaceDocument(indexed)) state.SkipWithError("indexing failed");
    state.PauseTiming();
    if (!a.index->removeDocument(indexed.id)) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(indexNewDocument)->Arg(30)->Arg(1000)->Unit(benchmark::kMillisecond);

void rebuildReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(archive().buildSeconds);
  state.counters["full_build_s"] = archive().buildSeconds;
}
BENCHMARK(rebuildReport)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
