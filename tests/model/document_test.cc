/*
 * Pins down how note documents and settings are read from JSON and written back, down to the exact
 * bytes. Tables of small JSON texts go through the decoders, which either refuse the whole text or
 * give a value whose fields are then compared. Written text is compared with literal strings, with
 * the general JSON serializer, and, for the encoder that keeps state between saves, with a fresh
 * encoding. The wording and comparison of the store's errors are checked here too.
 */
#include "model/document.h"
#include "model/document_encoder.h"

#include <functional>

#include <gtest/gtest.h>

#include <cstring>

namespace pagelark {
namespace {

// One row of the reading table. `name` also becomes the last part of the test's name, so it has to
// be unique and made of letters, digits or underscores; `readable` says whether decoding must
// succeed.
struct DecodeCase {
  const char* name;
  const char* text;
  bool readable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DecodeCase. Without it a parameter would be shown as the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DocumentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DocumentDecode, FollowsTheReadingRules) {
  EXPECT_EQ(decodeDocument(GetParam().text).ok(), GetParam().readable) << GetParam().text;
}

// The rows show the line between tolerated and refused input. Unknown keys and a null optional are
// accepted, but a missing, null or wrongly typed required key refuses the whole document, and so
// does an optional key of another type. 1e400 is valid JSON grammar but lies beyond the range of a
// double. InvalidUtf8 uses an ordinary literal because a raw string would keep \xff as four plain
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentDecode,
    ::testing::Values(
        DecodeCase{"EmptyChapters", R"({"created":1,"chapters":[]})", true},
        DecodeCase{"ExponentCreated", R"({"created":1.7e12,"chapters":[]})", true},
        DecodeCase{"NullOptional", R"({"created":1,"chapters":[{"id":"a","html":"","md":"","image":null}]})", true},
        DecodeCase{"UnknownKeys", R"({"created":1,"title":"x","chapters":[{"id":"a","html":"","md":"","x":[]}]})",
                   true},
        DecodeCase{"EmptyText", "", false}, DecodeCase{"NotJson", "doc", false},
        DecodeCase{"TopLevelArray", "[]", false},
        DecodeCase{"CreatedAsString", R"({"created":"1","chapters":[]})", false},
        DecodeCase{"CreatedNull", R"({"created":null,"chapters":[]})", false},
        DecodeCase{"CreatedMissing", R"({"chapters":[]})", false},
        DecodeCase{"CreatedTooLarge", R"({"created":1e400,"chapters":[]})", false},
        DecodeCase{"ChaptersMissing", R"({"created":1})", false},
        DecodeCase{"ChaptersObject", R"({"created":1,"chapters":{}})", false},
        DecodeCase{"ChapterNotObject", R"({"created":1,"chapters":[1]})", false},
        DecodeCase{"OneChapterWithoutMd",
                   R"({"created":1,"chapters":[{"id":"a","html":"","md":""},{"id":"b","html":""}]})", false},
        DecodeCase{"RequiredNull", R"({"created":1,"chapters":[{"id":null,"html":"","md":""}]})", false},
        DecodeCase{"OptionalNumber", R"({"created":1,"chapters":[{"id":"a","html":"","md":"","url":5}]})", false},
        DecodeCase{"OptionalObject", R"({"created":1,"chapters":[{"id":"a","html":"","md":"","pageTitle":{}}]})",
                   false},
        DecodeCase{"TrailingGarbage", R"({"created":1,"chapters":[]} x)", false},
        DecodeCase{"InvalidUtf8", "{\"created\":1,\"chapters\":[{\"id\":\"\xff\",\"html\":\"\",\"md\":\"\"}]}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Document, NullOptionalIsWrittenBackWithoutTheKey) {
  auto document = decodeDocument(R"({"created":5,"chapters":[{"id":"a","html":"h","md":"m","image":null}]})");
  ASSERT_TRUE(document.ok());
  EXPECT_FALSE(document->chapters[0].image.has_value());
  // `created` is held as a double, so the integer 5 comes back as 5.0. The null image leaves no
  // key behind, which means a rewrite need not reproduce the text that was read.
  EXPECT_EQ(encodeDocument(*document), R"({"created":5.0,"chapters":[{"id":"a","html":"h","md":"m"}]})");
}

TEST(Document, ExtraKeysAreDroppedOnWrite) {
  auto document = decodeDocument(R"({"title":"t","created":2,"chapters":[]})");
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(encodeDocument(*document).find("title"), std::string::npos);
}

TEST(Document, CreatedRoundTripsBitExactly) {
  for (double created : {1765918334123.4567, 1.0, 0.1, 1e-300, 1700000000000.0, 123456789.98765433}) {
    auto decoded = decodeDocument(encodeDocument(NoteDocument{created, {}}));
    ASSERT_TRUE(decoded.ok());
    // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal. Values such as 0.1
    // and 123456789.98765433 pass only if enough digits are written to find the same double again.
    EXPECT_EQ(std::memcmp(&decoded->created, &created, sizeof created), 0) << created;
  }
  // A whole number without a fraction takes the integer form in JSON. 1765918334123 is below 2^53,
  // so a double holds it exactly and == is enough here.
  auto whole = decodeDocument(R"({"created":1765918334123,"chapters":[]})");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->created, 1765918334123.0);
}

TEST(Document, EveryFieldSurvivesARoundTrip) {
  // The first chapter has empty required strings and no optionals. The second has an optional set
  // to an empty string, which must come back as present and empty, not as absent. The quote in its
  // id and the line breaks in its text exercise escaping in both directions.
  NoteDocument document{
      42.5,
      {Chapter{"", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       Chapter{"id\"1", "<p>é</p>", "# x\n\ny", "shot-A.png", "https://x.test/?q=1", "", std::nullopt}}};
  auto decoded = decodeDocument(encodeDocument(document));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, document);
}

TEST(Document, EmptyIsCreatedNowWithFraction) {
  NoteDocument document = NoteDocument::empty();
  EXPECT_TRUE(document.chapters.empty());
  EXPECT_GT(document.created, 1.7e12);
}

TEST(Settings, DecodeFollowsTheReadingRules) {
  // `value` and `recognize` count only in rows that are readable. `recognize` defaults to true
  // because a missing or null recognizeText must read as true; a recognizeText of another type,
  // such as "no", refuses the whole file instead.
  struct Case {
    const char* text;
    bool readable;
    bool value;
    bool recognize = true;
  } cases[] = {
      {R"({"trashOriginals":true})", true, true},
      {R"({"trashOriginals":true,"recognizeText":false})", true, true, false},
      {R"({"trashOriginals":false,"recognizeText":null})", true, false, true},
      {R"({"trashOriginals":false,"recognizeText":"no"})", false, false},
      {R"({"trashOriginals":false,"other":3})", true, false},
      {R"({"trashOriginals":true,"other":3})", true, true},
      {R"({"trashOriginals":1})", false, false},
      {R"({"trashOriginals":"yes"})", false, false},
      {R"({})", false, false},
      {"not json", false, false},
  };
  for (const Case& c : cases) {
    auto settings = decodeSettings(c.text);
    // This must be an ASSERT: a mismatch ends the test here, before the lines below reach into a
    // result that holds no settings.
    ASSERT_EQ(settings.ok(), c.readable) << c.text;
    if (c.readable) {
      EXPECT_EQ(settings->trashOriginals, c.value) << c.text;
      EXPECT_EQ(settings->recognizeText, c.recognize) << c.text;
    }
  }
  // A default is left out of the written text: recognizeText appears only once it is false, while
  // trashOriginals is written with either value.
  AppSettings trash;
  trash.trashOriginals = true;
  EXPECT_EQ(encodeSettings(trash), R"({"trashOriginals":true})");
  AppSettings noText;
  noText.recognizeText = false;
  EXPECT_EQ(encodeSettings(noText), R"({"trashOriginals":false,"recognizeText":false})");
  // The chosen screenshot folders are an optional key: written only when
  // there are any, and a damaged list costs nothing else.
  AppSettings folders;
  folders.screenshotFolders = {"/home/a/Pictures", "/home/a/Shots"};
  EXPECT_EQ(encodeSettings(folders),
            R"({"trashOriginals":false,"screenshotFolders":["/home/a/Pictures","/home/a/Shots"]})");
  EXPECT_EQ(decodeSettings(encodeSettings(folders)).value(), folders);
  // The list is filtered entry by entry: 3 is not a string and "relative" is not an absolute path,
  // so just "/ok" is left. The settings around it still load.
  Result<AppSettings> damaged = decodeSettings(R"({"trashOriginals":true,"screenshotFolders":[3,"relative","/ok"]})");
  ASSERT_TRUE(damaged.ok());
  EXPECT_EQ(damaged->screenshotFolders, std::vector<std::string>{"/ok"});
  // A string in place of the list gives no folders at all, even though it looks like a usable
  // path.
  EXPECT_TRUE(decodeSettings(R"({"trashOriginals":true,"screenshotFolders":"/x"})")->screenshotFolders.empty());
}

// This key is read more leniently than recognizeText: a value that is not a boolean counts as off
// and leaves the file readable.
TEST(Settings, AccessibilityLookupIsOptionalAndWrittenOnlyWhenOn) {
  struct Case {
    const char* what;
    const char* text;
    bool value;
  } cases[] = {
      {"missing", R"({"trashOriginals":false})", false},
      {"on", R"({"trashOriginals":false,"accessibilityLookup":true})", true},
      {"not a boolean", R"({"trashOriginals":false,"accessibilityLookup":"yes"})", false},
  };
  for (const Case& c : cases) {
    auto settings = decodeSettings(c.text);
    ASSERT_TRUE(settings.ok()) << c.what;
    EXPECT_EQ(settings->accessibilityLookup, c.value) << c.what;
  }
  AppSettings on;
  on.accessibilityLookup = true;
  EXPECT_EQ(encodeSettings(on), R"({"trashOriginals":false,"accessibilityLookup":true})");
  EXPECT_EQ(*decodeSettings(encodeSettings(on)), on);
}

TEST(Settings, SpeechKeysAreOptionalAndReadLeniently) {
  struct Case {
    const char* what;
    const char* text;
    SpeechLanguage language;
    std::optional<std::string> tool;
    const char* written;  // what writing the settings back gives
  } cases[] = {
      {"an older file", R"({"trashOriginals":false})", SpeechLanguage::automatic, std::nullopt,
       R"({"trashOriginals":false})"},
      {"Dutch and a tool", R"({"trashOriginals":true,"speechLanguage":"nl","speechTool":"/opt/w/whisper-cli"})",
       SpeechLanguage::dutch, "/opt/w/whisper-cli",
       R"({"trashOriginals":true,"speechLanguage":"nl","speechTool":"/opt/w/whisper-cli"})"},
      {"English", R"({"trashOriginals":false,"speechLanguage":"en"})", SpeechLanguage::english, std::nullopt,
       R"({"trashOriginals":false,"speechLanguage":"en"})"},
      {"automatic is not written", R"({"trashOriginals":false,"speechLanguage":"auto"})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
      {"an unknown language", R"({"trashOriginals":false,"speechLanguage":"de"})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
      {"a language of another type", R"({"trashOriginals":false,"speechLanguage":1})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
      {"a relative tool", R"({"trashOriginals":false,"speechTool":"whisper-cli"})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
      {"a tool of another type", R"({"trashOriginals":false,"speechTool":["/bin/sh"]})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
      {"a tool with a NUL", R"({"trashOriginals":false,"speechTool":"/bin/sh\u0000x"})", SpeechLanguage::automatic,
       std::nullopt, R"({"trashOriginals":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = decodeSettings(c.text);
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->speechLanguage, c.language);
    EXPECT_EQ(settings->speechTool, c.tool);
    EXPECT_EQ(encodeSettings(*settings), c.written);
  }
  // The speech keys never make the file unreadable; a bad trashOriginals still does.
  EXPECT_FALSE(decodeSettings(R"({"speechLanguage":"nl"})").ok());
}

// The messages are compared word for word, so a change of wording must be made here as well. Two
// errors made separately from the same case must be equal, which lets callers compare errors
// without looking at the text.
TEST(StoreErrors, CarryTheirDutchMessagesAndCompareByCase) {
  EXPECT_EQ(makeError(StoreError::unreadableDocument).description(),
            "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.");
  EXPECT_EQ(makeError(StoreError::invalidImage).description(), "Kies een geldige PNG- of JPEG-afbeelding.");
  EXPECT_EQ(makeError(StoreError::missingImage).description(),
            "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard.");
  EXPECT_EQ(makeError(StoreError::invalidExport).description(), "Dit document kan niet veilig worden geëxporteerd.");
  EXPECT_EQ(makeError(StoreError::invalidImage), makeError(StoreError::invalidImage));
  EXPECT_FALSE(makeError(StoreError::invalidImage) == makeError(StoreError::missingImage));
  EXPECT_TRUE(isStoreError(makeError(StoreError::missingImage), StoreError::missingImage));
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// The fast writer must produce exactly what the general JSON serializer
// does, for every kind of text a chapter can hold.
TEST(Document, FastEncodingMatchesTheGeneralSerializer) {
  // The samples cover escapes, control characters, multi-byte text and broken UTF-8, both in the
  // middle and cut off at the end. The one with a NUL needs its length of 32 given, because
  // building a string from a plain literal would stop at the NUL and lose " end".
  const std::string texts[] = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x02\x1f \b\f\n\r\t and NUL \0 end", 32),
      "del \x7f, é, €, 𝄞, \u2028",
      "invalid \xff\xfe utf-8 \xc3",
      "truncated \xe2\x82",
  };
  for (const std::string& text : texts) {
    // The same text fills all six text fields, so required and optional ones go through the writer
    // alike. The edit is left empty here; its encoding is compared in a later test.
    NoteDocument document{1765918334123.4567, {Chapter{text, text, text, text, text, text, std::nullopt}}};
    // The arguments ask for compact output, leave non-ASCII characters unescaped, and put U+FFFD
    // in place of invalid UTF-8. With the default error handler, the samples with broken bytes
    // would throw instead of giving text to compare.
    EXPECT_EQ(encodeDocument(document), documentToJson(document).dump(-1, ' ', false, Json::error_handler_t::replace))
        << text;
  }
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// The encoder that keeps each chapter's text must write, save after save,
// exactly what encoding the whole document afresh writes, whatever changed.
TEST(DocumentEncoder, EverySaveIsTheSameAsAFreshEncoding) {
  auto chapter = [](std::string id, std::string md) {
    Chapter c;
    c.id = std::move(id);
    c.md = md;
    c.html = "<p>" + md + "</p>";
    return c;
  };
  NoteDocument doc{1765918334123.25, {chapter("a", "één"), chapter("b", "twee \"citaat\"\n"), chapter("c", "drie")}};
  // Gives the second chapter an image so that the later step that drops one has something to
  // remove.
  doc.chapters[1].image = "shot-b.png";
  struct Step {
    const char* what;
    std::function<void(NoteDocument&)> change;
  };
  // The steps build on each other, so their order and indexes matter. After "moved and deleted"
  // the chapters are c, a; adding d gives c, a, d, and the repeated id gives c, a, d, c. The
  // invalid bytes therefore land in chapter a. A new step put in between can shift what the later
  // indexes mean.
  const Step steps[] = {
      {"the first save", [](NoteDocument&) {}},
      {"nothing changed", [](NoteDocument&) {}},
      {"one chapter typed in", [](NoteDocument& d) { d.chapters[2].md += " en meer"; }},
      {"an image dropped", [](NoteDocument& d) { d.chapters[1].image.reset(); }},
      {"a source added", [](NoteDocument& d) { d.chapters[0].url = "https://a.test/"; }},
      {"moved and deleted",
       [](NoteDocument& d) {
         // The list copies both chapters before the assignment replaces the old ones, so reading
         // from the vector that is being overwritten is fine.
         d.chapters = {d.chapters[2], d.chapters[0]};
       }},
      {"a chapter added", [&](NoteDocument& d) { d.chapters.push_back(chapter("d", "vier")); }},
      {"an id twice",
       [](NoteDocument& d) {
         d.chapters.push_back(d.chapters[0]);
         // Both chapters now have the id "c" but different text. An encoder that looked up kept
         // text by id alone would write one of them twice.
         d.chapters.back().md = "anders";
       }},
      {"text that is not UTF-8", [](NoteDocument& d) { d.chapters[1].html = "\xff\xfe"; }},
      {"another document", [](NoteDocument& d) { d.created = 5; }},
      {"no chapters", [](NoteDocument& d) { d.chapters.clear(); }},
      {"the chapters back",
       [&](NoteDocument& d) {
         // The ids return with their first contents: "c" says "drie" again, not "drie en meer",
         // and "a" has lost its url and its invalid bytes. Text kept from before the chapters were
         // cleared would show up as a difference.
         d.chapters = {chapter("a", "één"), chapter("c", "drie")};
       }},
  };
  // One encoder serves all the steps. Made inside the loop, it would start empty each time and the
  // reuse of kept text would go untested.
  DocumentEncoder encoder;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(doc);
    EXPECT_EQ(encoder.encode(doc), encodeDocument(doc));
  }
}

}  // namespace
}  // namespace pagelark

namespace pagelark {
namespace {

// A chapter whose picture was edited keeps the original's name and the
// page's steps; documents without them read and write as before.
TEST(Document, AnEditOfAPictureRoundTripsAndOlderDocumentsStayAsTheyWere) {
  // The text is already in the form the encoder writes, with no spaces, 1.0 for the time and the
  // keys in its order. That is why it can serve as both the input and the expected output.
  const std::string edited =
      R"({"created":1.0,"chapters":[{"id":"a","html":"","md":"","image":"shot-B.png",)"
      R"("edit":{"original":"shot-A.png","steps":[{"type":"crop","x":1,"y":2,"w":3,"h":4},{"type":"redact","x":0,"y":0,"w":2,"h":2}]}}]})";
  auto document = decodeDocument(edited);
  ASSERT_TRUE(document.ok());
  ASSERT_TRUE(document->chapters[0].edit);
  EXPECT_EQ(document->chapters[0].edit->original, "shot-A.png");
  EXPECT_EQ(encodeDocument(*document), edited);
  // The edit must come out the same from the direct writer, the general serializer and, below, the
  // encoder that keeps text. A change to how steps are written has to reach all of these paths.
  EXPECT_EQ(encodeDocument(*document), documentToJson(*document).dump());
  DocumentEncoder encoder;
  EXPECT_EQ(encoder.encode(*document), edited);

  const std::string older = R"({"created":1.0,"chapters":[{"id":"a","html":"","md":"","image":"shot-A.png"}]})";
  auto plain = decodeDocument(older);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->chapters[0].edit);
  EXPECT_EQ(encodeDocument(*plain), older);
  // A null edit counts as absent, like the other optionals, whereas an edit of another shape is
  // refused in the next test.
  auto nulled = decodeDocument(R"({"created":1,"chapters":[{"id":"a","html":"","md":"","edit":null}]})");
  ASSERT_TRUE(nulled.ok());
  EXPECT_FALSE(nulled->chapters[0].edit);
}

TEST(Document, AnEditOfAnotherShapeMakesTheDocumentUnreadable) {
  // Each entry breaks one rule: the edit must be an object, `original` must be present and a
  // string, and `steps` must be present, an array, and hold objects.
  const char* edits[] = {
      R"("shot-A.png")",
      R"({"steps":[]})",
      R"({"original":5,"steps":[]})",
      R"({"original":"shot-A.png"})",
      R"({"original":"shot-A.png","steps":{}})",
      R"({"original":"shot-A.png","steps":[1]})",
  };
  for (const char* edit : edits) {
    // The closing part ends the chapter, the list and the document, so the text is valid JSON and
    // the refusal comes from the edit's shape, not from a syntax error.
    std::string text = std::string(R"({"created":1,"chapters":[{"id":"a","html":"","md":"","edit":)") + edit + "}]}";
    EXPECT_FALSE(decodeDocument(text).ok()) << edit;
  }
  std::string many = R"({"created":1,"chapters":[{"id":"a","html":"","md":"","edit":{"original":"x","steps":[)";
  // The comma goes before each object but the first, which gives a well-formed list of 1001 steps.
  // The closing brackets added below then end the steps, edit, chapter, chapter list and document.
  for (int i = 0; i < 1001; ++i) many += std::string(i ? "," : "") + "{}";
  EXPECT_FALSE(decodeDocument(many + "]}}]}").ok()) << "more steps than an edit keeps";
}

}  // namespace
}  // namespace pagelark
