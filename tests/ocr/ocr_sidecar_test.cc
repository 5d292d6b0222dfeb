/*
 * Checks the JSON file that stores recognized text beside an image: what is written must read back
 * equal, and whatever breaks the format must be refused with one error. A small sample record is
 * the basis for nearly everything. It is encoded, then either compared after decoding or damaged
 * in one place and fed to the decoder. The file tests add what only the file system can bring,
 * such as links, pipes and oversized files. Encoding applies checks too, so an invalid record does
 * not reach the disk.
 */
#include "ocr/ocr_sidecar.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "ocr/ocr_error.h"
#include "test_support.h"

namespace pagelark::ocr {
namespace {

// Every box lies inside the 400 by 120 picture, which the edits further down rely on: each breaks
// one rule of an otherwise valid record. Accents, curly quotes and a blank line test the text
// encoding.
RecognizedText sample() {
  RecognizedText text;
  text.imageWidth = 400;
  text.imageHeight = 120;
  text.languages = "nld+eng";
  text.text = "Tekst kopiëren\n\nNaïef “citaat”";
  // The numbers are x, y, width, height and confidence: the first word spans 10 to 71 across. The
  // last word's confidence of 0 is the lowest value and must be accepted.
  text.words = {{"Tekst", 10, 12, 61, 17, 96},
                {"kopiëren", 80, 12, 90, 21, 91},
                {"Naïef", 10, 60, 58, 17, 88},
                {"“citaat”", 76, 60, 80, 20, 0}};
  return text;
}

TEST(OcrSidecar, RoundTripThroughTheFileInItsOwnFolder) {
  testing::TempDir dir;
  // Neither folder exists yet, so a successful write also shows that the missing parents are
  // created.
  std::filesystem::path file = dir / "current" / std::string(sidecarFolderName) / sidecarFileName("shot-1.png");
  ASSERT_TRUE(writeSidecar(file, sample()).ok());
  EXPECT_EQ(file.filename(), "shot-1.png.json");
  Result<RecognizedText> read = readSidecar(file);
  ASSERT_TRUE(read.ok()) << read.error().description();
  EXPECT_EQ(*read, sample());
  // Written compactly in the documented form, and nothing else is left.
  Json json = *parseJson(testing::readText(file));
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["words"][1]["text"], "kopiëren");
  EXPECT_EQ(json["words"][1]["width"], 90);
  // Exactly one entry in the folder means that no temporary file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(OcrSidecar, ImageWithoutTextRoundTrips) {
  RecognizedText empty;
  empty.imageWidth = 1;
  empty.imageHeight = 1;
  // Needed even without any words, because an empty language list is refused.
  empty.languages = "nld+eng";
  Result<RecognizedText> read = decodeSidecar(*encodeSidecar(empty));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, empty);
}

TEST(OcrSidecar, RefusesToWriteWhatCouldNotBeReadBack) {
  testing::TempDir dir;
  RecognizedText outside = sample();
  outside.words[0].x = 395;  // 395 + 61 runs past the right edge of 400
  EXPECT_FALSE(encodeSidecar(outside).has_value());
  EXPECT_EQ(writeSidecar(dir / "x.json", outside).error(), ocrError(OcrError::invalidSidecar));
  // The refusal has to come before the file is created, not after a partial write.
  EXPECT_FALSE(files::exists(dir / "x.json"));
}

// A valid file as JSON, changed by one edit per row.
Json validJson() { return *parseJson(*encodeSidecar(sample())); }

// The bytes come from a function, so a row's input is built when its test runs and not while the
// table is initialised.
struct HostileRow {
  const char* name;
  std::function<std::string()> bytes;
};

// Test names and failure messages show the row by its name.
void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

// Starts from a fresh valid record on each call, so edits do not add up and a rejection can be
// traced to this one change.
std::string edited(const std::function<void(Json&)>& edit) {
  Json json = validJson();
  edit(json);
  return json.dump();
}

// Box rows break one edge each: x 390 plus width 61 gives 451, past 400; y 12 plus height 200
// gives 212, past 120. The huge width of 4,000,000,000 still fits an unsigned 32-bit number, so
// the type's range alone would not stop it.
const HostileRow hostileRows[] = {
    {"NotJson", [] { return std::string("{\"version\":1,"); }},
    {"Empty", [] { return std::string(); }},
    {"TopLevelArray", [] { return std::string("[1,2,3]"); }},
    {"NewerVersion", [] { return edited([](Json& j) { j["version"] = 2; }); }},
    {"VersionAsText", [] { return edited([](Json& j) { j["version"] = "1"; }); }},
    {"VersionAsFraction", [] { return edited([](Json& j) { j["version"] = 1.5; }); }},
    {"VersionMissing", [] { return edited([](Json& j) { j.erase("version"); }); }},
    {"WordsMissing", [] { return edited([](Json& j) { j.erase("words"); }); }},
    {"WordsNotAnArray", [] { return edited([](Json& j) { j["words"] = Json::object(); }); }},
    {"WordNotAnObject", [] { return edited([](Json& j) { j["words"][0] = "Tekst"; }); }},
    {"TextNotAString", [] { return edited([](Json& j) { j["text"] = 12; }); }},
    {"TextWithControlCharacter", [] { return edited([](Json& j) { j["text"] = "a\x1b[2Jb"; }); }},
    {"LanguagesEmpty", [] { return edited([](Json& j) { j["languages"] = ""; }); }},
    {"ZeroWidthImage", [] { return edited([](Json& j) { j["width"] = 0; }); }},
    {"NegativeHeight", [] { return edited([](Json& j) { j["height"] = -120; }); }},
    {"SideBeyondLimit", [] { return edited([](Json& j) { j["width"] = 4'000'000'000u; }); }},
    {"TooManyPixels",
     [] {
       return edited([](Json& j) {
         // 29000 by 29000 makes 841,000,000 pixels. The sample's boxes still fit a picture that
         // large, so the total is what must be refused.
         j["width"] = 29000;
         j["height"] = 29000;
       });
     }},
    {"WordTextEmpty", [] { return edited([](Json& j) { j["words"][0]["text"] = ""; }); }},
    {"WordTextWithLineBreak", [] { return edited([](Json& j) { j["words"][0]["text"] = "a\nb"; }); }},
    {"WordTextTooLong", [] { return edited([](Json& j) { j["words"][0]["text"] = std::string(1025, 'a'); }); }},
    {"NegativeX", [] { return edited([](Json& j) { j["words"][0]["x"] = -1; }); }},
    {"BoxPastRightEdge", [] { return edited([](Json& j) { j["words"][0]["x"] = 390; }); }},
    {"BoxPastBottom", [] { return edited([](Json& j) { j["words"][0]["height"] = 200; }); }},
    {"ZeroSizedBox", [] { return edited([](Json& j) { j["words"][0]["width"] = 0; }); }},
    {"CoordinateAsFraction", [] { return edited([](Json& j) { j["words"][0]["y"] = 12.5; }); }},
    {"CoordinateHuge", [] { return edited([](Json& j) { j["words"][0]["x"] = 1e300; }); }},
    {"ConfidenceAbove100", [] { return edited([](Json& j) { j["words"][0]["confidence"] = 101; }); }},
    {"ConfidenceMissing", [] { return edited([](Json& j) { j["words"][0].erase("confidence"); }); }},
    {"InvalidUtf8",
     [] {
       // Written out by hand so that the broken bytes reach the decoder as they are. The rest is a
       // valid minimal record: \xff and \xfe, which cannot occur in UTF-8, are its one defect.
       return std::string(
           "{\"version\":1,\"languages\":\"nld\",\"width\":1,\"height\":1,"
           "\"text\":\"\xff\xfe\",\"words\":[]}");
     }},
    {"DeepNesting", [] { return std::string(100000, '[') + std::string(100000, ']'); }},
    {"NestingInsideAnUnknownKey",
     [] { return edited([](Json& j) { j["extra"] = Json::array({Json::array({Json::array({Json::array()})})}); }); }},
};

class HostileSidecarTest : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileSidecarTest, IsRejected) {
  Result<RecognizedText> read = decodeSidecar(GetParam().bytes());
  ASSERT_FALSE(read.ok());
  // Every kind of damage gives the same error, so callers need not tell the causes apart.
  EXPECT_EQ(read.error(), ocrError(OcrError::invalidSidecar));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileSidecarTest, ::testing::ValuesIn(hostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Extra keys are tolerated at the top and inside a word, and leave no trace in the result. The
// nested row above shows the limit: an unknown key does not excuse deep nesting.
TEST(OcrSidecar, UnknownKeysAreIgnored) {
  Result<RecognizedText> read = decodeSidecar(edited([](Json& j) {
    j["engine"] = "tesseract 5.3";
    j["words"][0]["line"] = 1;
  }));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, sample());
}

TEST(OcrSidecar, ReadingRefusesWhatIsNoPlainFileOfSensibleSize) {
  testing::TempDir dir;
  // A valid record, so the link to it can fail only for being a link.
  testing::writeText(dir / "target.json", *encodeSidecar(sample()));
  std::filesystem::create_symlink(dir / "target.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.json");
  {
    std::FILE* big = std::fopen((dir / "big.json").c_str(), "wb");
    ASSERT_TRUE(big);
    // Seeking to maxSidecarBytes and writing one byte makes the file exactly one byte too long,
    // without writing out the bytes before it.
    std::fseek(big, long(maxSidecarBytes), SEEK_SET);
    std::fputc(' ', big);
    std::fclose(big);
  }
  // A missing file keeps its own ENOENT, so a caller can tell "not there" from "there but
  // unusable".
  struct Row {
    const char* name;
    const char* file;
    Error error;
  } rows[] = {
      {"link", "link.json", ocrError(OcrError::invalidSidecar)},
      // A FIFO would block a plain open until someone writes to it.
      {"fifo", "fifo.json", ocrError(OcrError::invalidSidecar)},
      {"folder", "folder.json", ocrError(OcrError::invalidSidecar)},
      {"beyondCap", "big.json", ocrError(OcrError::invalidSidecar)},
      {"missing", "missing.json", posixError(ENOENT)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<RecognizedText> read = readSidecar(dir / row.file);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), row.error) << read.error().description();
  }
  // Shows that the shared target was readable all along, so the refusals above were not caused by
  // its contents.
  EXPECT_TRUE(readSidecar(dir / "target.json").ok());
}

}  // namespace
}  // namespace pagelark::ocr
