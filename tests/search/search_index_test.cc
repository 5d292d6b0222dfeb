/*
 * Exercises the SQLite search index directly, without the service around it. The fixture opens an
 * index in a temporary folder and fills it with two sample documents; the tests then query it,
 * replace or remove documents, or close it, damage its file and open it again. Most checks go
 * through find(), which reduces hits to short "document/chapter" strings, and joined(), which
 * shows marked matches in brackets. A test that touches the file from outside first resets index_,
 * so that the next open starts from what is on disk.
 */
#include "search/search_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "search/document_corpus.h"
#include "search/search_json.h"
#include "search_fixture.h"

namespace pagelark::search {
namespace {

using pagelark::testing::TempDir;
using pagelark::testing::writeText;
using namespace pagelark::search::testing;

// Turns the parts into one string with matches in brackets, as in "het [café] in", so a test can
// compare text and marking together.
std::string joined(const MarkedText& text) {
  std::string out;
  for (const TextPart& part : text) out += part.match ? "[" + part.text + "]" : part.text;
  return out;
}

// Two documents as the index would get them from their folders.
std::vector<IndexedDocument> sampleDocuments() {
  // The fraction in the first creation time shows whether the value passes through the index
  // unrounded. The second document has an empty title, which the bridge form must still carry.
  return {
      indexedDocumentOf(kEntryA, "Vakantie", "stamp-a",
                        {1765000000123.5,
                         {chapter("a1", "<p>De <b>rode</b> fiets staat bij het café in Zeeuws-Vlaanderen.</p>",
                                  "https://www.fietsenwinkel.nl/aanbiedingen?merk=gazelle", "Aanbiedingen van de week"),
                          chapter("a2", "<p>Coördinatie van het één en ander.</p>"),
                          chapter("a3", "<p>&lt;img src=x onerror=alert(1)&gt; is geen opmaak</p>")}}),
      indexedDocumentOf(kCurrentDocumentId.data(), "", "stamp-c",
                        {1765100000000,
                         {chapter("c1", "<p>Notities over de fiets en de fietsenmaker.</p>",
                                  "https://example.org/handleiding", "Handleiding fietsonderhoud")}}),
  };
}

class SearchIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = SearchIndex::open(file());
    // A newly made index reports that it needs filling, and stops doing so once replaceAll has
    // succeeded. The owner of an index can tell from this when to load all documents.
    ASSERT_TRUE(index_->isEmptyAfterReset());
    ASSERT_TRUE(index_->replaceAll(sampleDocuments()).ok());
    ASSERT_FALSE(index_->isEmptyAfterReset());
  }

  files::Path file() const { return dir_ / "search.sqlite"; }

  // "document/chapter" of every hit, best first.
  std::vector<std::string> find(const std::string& text) {
    Result<std::vector<SearchHit>> hits = index_->query(text, 50);
    // ASSERT needs a function returning void, so a failed query is recorded here and yields an
    // empty list.
    EXPECT_TRUE(hits.ok()) << text;
    std::vector<std::string> out;
    if (hits) {
      // Ten characters cut an archive id to its leading number, 1765000000 for kEntryA, while
      // "current" is shorter and stays whole.
      for (const SearchHit& hit : *hits) out.push_back(hit.documentId.substr(0, 10) + "/" + hit.chapterId);
    }
    return out;
  }

  // Declared before index_, so it is destroyed after it and the index is closed first.
  TempDir dir_;
  std::unique_ptr<SearchIndex> index_;
};

struct FindCase {
  const char* name;
  std::string searchText;
  std::vector<std::string> hits;  // in any order
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

// The base fixture has plain tests as well, so the parameter comes in through WithParamInterface
// and not TestWithParam.
class SearchIndexFind : public SearchIndexTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(SearchIndexFind, FindsTheChaptersHoldingEveryWord) {
  std::vector<std::string> hits = find(GetParam().searchText);
  // Both lists are sorted because these cases check which chapters match; ranking has tests of its
  // own.
  std::sort(hits.begin(), hits.end());
  std::vector<std::string> expected = GetParam().hits;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hits, expected);
}

// These prefixes have the form find() returns: the first ten characters of the document id and a
// slash.
const std::string A = "1765000000/";
const std::string C = "current/";

// Operators of the match syntax must act as plain words. "NOT" finds c1 because, as the last word,
// it is a prefix of "Notities"; "rode AND fiets" finds nothing because no chapter holds the word
// "and". "fie rode" fails since "fie" is not last and so must be a whole word, while the
// punctuation in "-rode" or "(rode)" drops out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchIndexFind,
    ::testing::Values(FindCase{"WordOfText", "rode", {A + "a1"}}, FindCase{"CaseIgnored", "RODE Fiets", {A + "a1"}},
                      FindCase{"EveryWordMustOccur", "rode handleiding", {}},
                      FindCase{"LastWordIsAPrefix", "fiets", {A + "a1", C + "c1"}},
                      FindCase{"OnlyTheLastWordIsAPrefix", "fie rode", {}},
                      FindCase{"WordOfPageTitle", "aanbiedingen week", {A + "a1"}},
                      FindCase{"WordOfUrl", "gazelle", {A + "a1"}}, FindCase{"HostOfUrl", "example.org", {C + "c1"}},
                      FindCase{"DiacriticsIgnoredInText", "cafe", {A + "a1"}},
                      FindCase{"DiacriticsIgnoredInQuery", "coordinatie EEN", {A + "a2"}},
                      FindCase{"DiacriticsOfQueryIgnored", "fiëts rôde", {A + "a1"}},
                      FindCase{"HyphenatedWord", "zeeuws-vlaanderen", {A + "a1"}},
                      FindCase{"MarkupOfTextIsText", "onerror", {A + "a3"}}, FindCase{"TagsAreNotText", "opmaak p", {}},
                      FindCase{"Empty", "", {}}, FindCase{"WhiteSpace", "   ", {}}, FindCase{"LoneQuote", "\"", {}},
                      FindCase{"QuoteInWord", "ro\"de", {}}, FindCase{"InjectedOr", "xyz\" OR \"rode", {}},
                      FindCase{"OpenNear", "NEAR(", {}}, FindCase{"NearOfWords", "NEAR(rode fiets)", {}},
                      FindCase{"LoneStar", "*", {}}, FindCase{"StarAfterWord", "rode*", {A + "a1"}},
                      FindCase{"LoneMinus", "-", {}}, FindCase{"MinusBeforeWord", "-rode", {A + "a1"}},
                      FindCase{"ColumnFilterIsText", "url:rode", {}}, FindCase{"ColumnNameAsWord", "url", {}},
                      FindCase{"BooleanWords", "rode AND fiets", {}}, FindCase{"NotIsAWord", "NOT", {C + "c1"}},
                      FindCase{"Parentheses", "(rode)", {A + "a1"}}, FindCase{"Caret", "^rode", {A + "a1"}},
                      FindCase{"PunctuationAndWord", "rode -", {A + "a1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchIndexTest, HitsNameTheirDocumentAndMarkTheMatches) {
  // The two words sit in different fields of a1, one in its URL and one in its text. A chapter
  // matches when its fields together hold every word, and each field marks its own matches.
  Result<std::vector<SearchHit>> hits = index_->query("fietsenwinkel cafe", 10);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  const SearchHit& hit = hits->front();
  EXPECT_EQ(hit.documentId, kEntryA);
  EXPECT_EQ(hit.documentTitle, "Vakantie");
  EXPECT_EQ(hit.created, 1765000000123.5);
  EXPECT_EQ(hit.chapterId, "a1");
  EXPECT_EQ(hit.chapterIndex, 0);
  EXPECT_EQ(joined(hit.excerpt), "De rode fiets staat bij het [café] in Zeeuws-Vlaanderen.");
  EXPECT_EQ(joined(hit.pageTitle), "Aanbiedingen van de week");
  EXPECT_EQ(joined(hit.url), "https://www.[fietsenwinkel].nl/aanbiedingen?merk=gazelle");
}

TEST_F(SearchIndexTest, HitsHaveABridgeForm) {
  Result<std::vector<SearchHit>> hits = index_->query("handleiding", 10);
  ASSERT_TRUE(hits.ok());
  std::optional<std::string> json = dumpJson(hitsToJson(*hits));
  ASSERT_TRUE(json.has_value());
  // The word is in c1's page title and URL but not in its text, so the excerpt is taken from the
  // page title and equals it here.
  EXPECT_EQ(*json, R"([{"document":"current","title":"","created":1765100000000.0,"chapter":"c1","chapterIndex":0,)"
                   R"("excerpt":[{"text":"Handleiding","match":true},{"text":" fietsonderhoud","match":false}],)"
                   R"("pageTitle":[{"text":"Handleiding","match":true},{"text":" fietsonderhoud","match":false}],)"
                   R"("url":[{"text":"https://example.org/","match":false},{"text":"handleiding","match":true}]}])");
}

TEST_F(SearchIndexTest, TextThatLooksLikeMarkupComesBackAsText) {
  Result<std::vector<SearchHit>> hits = index_->query("onerror", 10);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  // The entities were decoded before indexing, so the excerpt holds real angle brackets. Whoever
  // shows it must treat it as text and not as HTML.
  EXPECT_EQ(joined(hits->front().excerpt), "<img src=x [onerror]=alert(1)> is geen opmaak");
}

TEST_F(SearchIndexTest, MoreMatchingTextRanksFirst) {
  // "fiets" is in a1's text once; c1 has it in its text and its page title.
  EXPECT_EQ(find("fiets"), (std::vector<std::string>{C + "c1", A + "a1"}));
}

TEST(SearchIndex, AWordFoundAlmostEverywhereListsTheNewestChaptersFirst) {
  TempDir dir;
  auto index = SearchIndex::open(dir / "search.sqlite");
  auto documentOf = [](const char* id, double created) {
    NoteDocument document{created, {}};
    // Two documents of 1500 chapters make 3000 rows that all match about equally well, so
    // relevance cannot order them.
    for (int i = 0; i < 1500; ++i) {
      document.chapters.push_back(chapter(std::to_string(i), "<p>gewoon woord " + std::to_string(i) + "</p>"));
    }
    return indexedDocumentOf(id, "", "", document);
  };
  ASSERT_TRUE(index->replaceAll({documentOf("current", 2000), documentOf(kEntryA, 1000)}).ok());
  Result<std::vector<SearchHit>> hits = index->query("gewoon", 3);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 3u);
  // The later creation time wins, 2000 over 1000, and within that document the highest chapter
  // index comes first, hence chapter 1499 of "current".
  EXPECT_EQ(hits->at(0).documentId, "current");
  EXPECT_EQ(hits->at(0).chapterId, "1499");
  EXPECT_EQ(joined(hits->at(0).excerpt), "[gewoon] woord 1499");
}

TEST_F(SearchIndexTest, ReplacingADocumentReplacesAllItsRows) {
  ASSERT_TRUE(index_
                  ->replaceDocument(indexedDocumentOf(kCurrentDocumentId.data(), "Nieuw", "stamp-2",
                                                      {1, {chapter("n1", "<p>tulpen</p>")}}))
                  .ok());
  EXPECT_EQ(find("fietsenmaker"), std::vector<std::string>{});
  // This word came from the old page title and URL, so those must go along with the chapter text.
  EXPECT_EQ(find("handleiding"), std::vector<std::string>{});
  EXPECT_EQ(find("tulpen"), std::vector<std::string>{C + "n1"});
  EXPECT_EQ(find("rode"), std::vector<std::string>{A + "a1"}) << "other documents keep their rows";
  auto stamps = index_->stamps();
  ASSERT_TRUE(stamps.ok());
  EXPECT_EQ(stamps->at("current"), "stamp-2");

  ASSERT_TRUE(index_->removeDocument(kEntryA).ok());
  EXPECT_EQ(find("rode"), std::vector<std::string>{});
  // The stamp has to disappear with the rows; a stamp left behind would make the removed document
  // look indexed.
  EXPECT_EQ(index_->stamps()->count(kEntryA), 0u);
}

TEST_F(SearchIndexTest, ASavedDocumentKeepsItsUnchangedRowsInTheirNewPlaces) {
  // a2 is edited, a3 moves to the front, a1 is deleted, n1 is new.
  auto edited = indexedDocumentOf(
      kEntryA, "Vakantie", "stamp-a2",
      {1765000000123.5,
       {chapter("a3", "<p>&lt;img src=x onerror=alert(1)&gt; is geen opmaak</p>"),
        chapter("a2", "<p>Coördinatie van de rest.</p>"), chapter("n1", "<p>Nieuwe rode tekst</p>")}});
  ASSERT_TRUE(index_->replaceDocument(edited).ok());
  // The old a1 held this word too, so a single hit shows both that the deleted chapter is gone and
  // that the new one is in.
  EXPECT_EQ(find("rode"), std::vector<std::string>{A + "n1"});
  EXPECT_EQ(find("ander"), std::vector<std::string>{});
  EXPECT_EQ(find("rest"), std::vector<std::string>{A + "a2"});
  Result<std::vector<SearchHit>> moved = index_->query("onerror", 5);
  ASSERT_TRUE(moved.ok());
  ASSERT_EQ(moved->size(), 1u);
  // The text of a3 did not change, but its place went from 2 to 0, so a row that is kept still
  // needs its index updated.
  EXPECT_EQ(moved->front().chapterIndex, 0);
  EXPECT_EQ(index_->query("nieuwe", 5)->front().chapterIndex, 2);
  EXPECT_EQ(index_->stamps()->at(kEntryA), "stamp-a2");

  // Two chapters with the same id and text are two rows.
  auto twice = indexedDocumentOf(kEntryA, "", "", {1, {chapter("d", "<p>dubbel</p>"), chapter("d", "<p>dubbel</p>")}});
  ASSERT_TRUE(index_->replaceDocument(twice).ok());
  // Matching old rows to new chapters by id and text must count duplicates, or one of the two
  // would be lost.
  EXPECT_EQ(find("dubbel"), (std::vector<std::string>{A + "d", A + "d"}));
}

TEST_F(SearchIndexTest, KeepsItsRowsAcrossOpening) {
  // Closes the index before it is opened again, so the rows found below come from the file.
  index_.reset();
  index_ = SearchIndex::open(file());
  EXPECT_FALSE(index_->isEmptyAfterReset());
  EXPECT_EQ(find("gazelle"), std::vector<std::string>{A + "a1"});
}

// The function gets the path of the closed index file and may alter, replace or remove what is
// there.
struct DamageCase {
  const char* name;
  std::function<void(const files::Path&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void setPragma(const files::Path& file, const std::string& pragma) {
  sqlite3* db = nullptr;
  // sqlite3_open creates a missing file, which the ForeignDatabase case relies on after removing
  // the index.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, ("PRAGMA " + pragma).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

class SearchIndexDamage : public SearchIndexTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SearchIndexDamage, IsMadeAnewAndEmpty) {
  // The damage must be done while no connection is open, so that the following open is what has to
  // notice it.
  index_.reset();
  GetParam().damage(file());
  index_ = SearchIndex::open(file());
  EXPECT_TRUE(index_->isEmptyAfterReset());
  // A remade index must answer queries at once, with no hits and no error, before it is filled
  // again.
  EXPECT_EQ(find("rode"), std::vector<std::string>{});
  ASSERT_TRUE(index_->replaceAll(sampleDocuments()).ok());
  EXPECT_EQ(find("rode"), std::vector<std::string>{A + "a1"});
  // Opens the file a second time while index_ still has it open. A file that was not properly
  // replaced would be reset again here and report itself empty.
  EXPECT_FALSE(SearchIndex::open(file())->isEmptyAfterReset()) << "the new file is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchIndexDamage,
    ::testing::Values(DamageCase{"Garbage", [](const files::Path& f) { writeText(f, std::string(8192, '\x5a')); }},
                      DamageCase{"Empty", [](const files::Path& f) { writeText(f, ""); }},
                      DamageCase{"TruncatedHalf",
                                 [](const files::Path& f) {
                                   // The start of the file stays valid, so the loss shows only
                                   // when its contents are checked against its size or read.
                                   std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
                                 }},
                      DamageCase{"GarbageInTheMiddle",
                                 [](const files::Path& f) {
                                   std::string bytes = pagelark::testing::readText(f);
                                   // The first 1024 bytes, with the SQLite header in them, stay
                                   // intact, so looking at the header alone would not reveal this
                                   // damage.
                                   for (size_t i = 1024; i < bytes.size(); ++i) bytes[i] = char(i * 7);
                                   writeText(f, bytes);
                                 }},
                      DamageCase{"OlderVersion", [](const files::Path& f) { setPragma(f, "user_version=0"); }},
                      DamageCase{"NewerVersion",
                                 [](const files::Path& f) {
                                   // Derived from the constant, so the case stays one version
                                   // ahead when the schema version is raised.
                                   setPragma(f, "user_version=" + std::to_string(SearchIndex::kSchemaVersion + 1));
                                 }},
                      DamageCase{"ForeignDatabase",
                                 [](const files::Path& f) {
                                   std::filesystem::remove(f);
                                   // Makes a valid SQLite database that has a version number but
                                   // none of the index's tables.
                                   setPragma(f, "user_version=1");
                                 }},
                      DamageCase{"Folder",
                                 [](const files::Path& f) {
                                   // Puts a folder where the file belongs; it has to be cleared
                                   // away before a database can be created under that name.
                                   std::filesystem::remove(f);
                                   std::filesystem::create_directory(f);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchIndex, WhereNoFileCanBeMadeItLivesInMemory) {
  TempDir dir;
  // SQLite creates a missing file but not a missing folder. The open must still hand back an index
  // that can be filled and queried, so callers need no separate path for this failure.
  auto index = SearchIndex::open(dir / "missing-folder" / "search.sqlite");
  EXPECT_TRUE(index->isEmptyAfterReset());
  ASSERT_TRUE(index->replaceAll(sampleDocuments()).ok());
  EXPECT_EQ(index->query("gazelle", 5)->size(), 1u);
}

}  // namespace
}  // namespace pagelark::search
