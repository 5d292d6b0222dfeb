/*
 * Runs the real Tesseract engine on pictures drawn by the tests, where every word and its position
 * are known beforehand. Two tables of pictures, plain lines and screen-like layouts, are
 * recognized and matched in text and place; further tests cover blank pictures, refused input,
 * cancellation and threads. Loading the models is slow, so a fixture keeps one recognizer per test
 * suite in a static pointer. The tests of a suite therefore use the same engine one after another,
 * and each call must leave it fit for the next.
 */
#include "ocr/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "image/image_samples.h"
#include "ocr/ocr_error.h"
#include "ocr/text_image.h"

namespace pagelark::ocr {
namespace {

using testing::DrawnWord;
using testing::TextPicture;
using testing::TextStyle;

// Loading the two language models takes a while; the tests share one.
class TesseractRecognizerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, and the parameterised fixtures below are suites of their
  // own. Each therefore loads the models once and stores the engine in the same static pointer.
  static void SetUpTestSuite() {
    auto made = TesseractRecognizer::create();
    ASSERT_TRUE(made.ok()) << made.error().description();
    recognizer_ = std::move(*made).release();
  }
  static void TearDownTestSuite() {
    delete recognizer_;
    // Cleared because the next suite reuses this pointer; if its setup fails, teardown then
    // deletes null, which does nothing.
    recognizer_ = nullptr;
  }
  static TesseractRecognizer* recognizer_;
};
TesseractRecognizer* TesseractRecognizerTest::recognizer_ = nullptr;

// Compares the centre of the found box, not its edges, as an engine's box hugs the ink differently
// from the drawn one. Two pixels of slack are allowed on each side: a word drawn at x 60 with
// width 40 accepts centres from 58 to 102.
bool centreInside(const RecognizedWord& found, const DrawnWord& drawn) {
  long cx = found.x + found.width / 2;
  long cy = found.y + found.height / 2;
  return cx >= drawn.x - 2 && cx <= drawn.x + drawn.width + 2 && cy >= drawn.y - 2 && cy <= drawn.y + drawn.height + 2;
}

// What a test counts as a word: anything with a letter or a digit in it.
bool carriesText(const std::string& word) {
  // Steps by whole UTF-8 characters, so accented letters count as letters. "08:12" passes through
  // its digits, while "|" does not pass.
  for (const char* c = word.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
    if (g_unichar_isalnum(g_utf8_get_char(c))) return true;
  }
  return false;
}

struct DrawnCase {
  const char* name;
  std::vector<std::string> lines;
  TextStyle style;
};

// Test names and failure messages show the row by its name.
void PrintTo(const DrawnCase& row, std::ostream* out) { *out << row.name; }

// Colours are ARGB with alpha first: 0x00000000 is fully transparent and 0xFF000000 is opaque
// black. An empty style keeps the defaults.
const DrawnCase drawnCases[] = {
    {"Dutch", {"De vergadering begint morgen om negen uur", "Het museum ligt aan de oude gracht"}, {}},
    {"DutchWithDiaeresis", {"Tekst kopiëren naar het klembord", "Ideeën over de financiële positie"}, {}},
    {"English", {"The quick brown fox jumps over the lazy dog", "Searchable screenshots save everyone time"}, {}},
    {"BothLanguagesOnOnePage", {"Release notes for the new version", "Lees eerst de handleiding goed door"}, {}},
    // Transparent pixels are background: read as black they would hide the text.
    {"TransparentBackground",
     {"Schermafdrukken met een doorzichtige rand"},
     {"DejaVu Sans 20px", 0x00000000, 0xFF000000}},
    {"DarkTheme", {"Donkere vensters komen vaak voor"}, {"DejaVu Sans 20px", 0xFF1E1E1E, 0xFFE8E8E8}},
    {"SerifFont", {"Kranten gebruiken vaak een letter met schreven"}, {"DejaVu Serif 22px", 0xFFFFFFFF, 0xFF101010}},
};

// Takes the shared engine from one base and the table row from the other.
class DrawnTextTest : public TesseractRecognizerTest, public ::testing::WithParamInterface<DrawnCase> {};

TEST_P(DrawnTextTest, FindsEveryWordWhereItWasDrawn) {
  const DrawnCase& c = GetParam();
  // The height grows with the text: two lines give 60 + 55 * 2 = 170 pixels.
  TextPicture picture = testing::drawText(900, 60 + 55 * int(c.lines.size()), c.lines, c.style);
  Result<RecognizedText> read = recognizer_->recognizeImage(picture.png);
  ASSERT_TRUE(read.ok()) << read.error().description();
  EXPECT_EQ(read->imageWidth, 900u);
  EXPECT_EQ(read->imageHeight, std::uint32_t(picture.height));
  EXPECT_EQ(read->languages, "nld+eng");
  // Searches for the whole line, so its words must come out in order, on one line and with single
  // spaces.
  for (const std::string& line : c.lines) EXPECT_NE(read->text.find(line), std::string::npos) << read->text;
  for (const DrawnWord& drawn : picture.words) {
    bool found = false;
    for (const RecognizedWord& word : read->words) {
      // Text and place must both match; the right word in the wrong position does not count as
      // found.
      if (word.text == drawn.text && centreInside(word, drawn)) {
        found = true;
        EXPECT_GE(word.confidence, 60) << word.text;
      }
    }
    EXPECT_TRUE(found) << "'" << drawn.text << "' at " << drawn.x << "," << drawn.y << " not found in\n" << read->text;
  }
  // The loop above finds missing words; equal counts also rule out extra ones.
  EXPECT_EQ(read->words.size(), picture.words.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawnTextTest, ::testing::ValuesIn(drawnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Screenshots of web pages, not scanned paper: headings many times the size
// of the text, tables whose cells stand apart, menus, dark pages and small
// grey print. Every word drawn is read, at its place, and nothing else.
struct ScreenCase {
  // One drawn page: its size, the text pieces with font, position and optional colour, and lines
  // ruled across it.
  const char* name;
  int width, height;
  std::vector<testing::PlacedText> pieces;
  // Opaque white unless a row says otherwise, so only the dark page has to set it.
  std::uint32_t background = 0xFFFFFFFF;
  std::vector<testing::Rule> rules = {};
};

void PrintTo(const ScreenCase& row, std::ostream* out) { *out << row.name; }

constexpr std::uint32_t light = 0xFFE6E6E6;
constexpr std::uint32_t grey = 0xFF999999;

// Each layout mixes things that make page analysis hard. In the timetables a wide gap parts the
// cells of a row, 400 pixels from "Station" to "Vertrek" in the first, and those cells must still
// be read separately and correctly.
const ScreenCase screenCases[] = {
    {"HugeBoldHeadingAboveText",
     1400,
     420,
     {{"Kwartelkoning", "DejaVu Sans Bold 96px", 60, 40},
      {"Waargenomen bij de rivier in de avond", "DejaVu Sans 20px", 60, 220},
      {"Twee vogels riepen lang in het hoge gras", "DejaVu Sans 20px", 60, 260}}},
    {"TimetableOfThreeRows",
     900,
     300,
     {{"Station", "DejaVu Sans Bold 16px", 60, 40},
      {"Vertrek", "DejaVu Sans Bold 16px", 460, 40},
      {"Utrecht Centraal", "DejaVu Sans 16px", 60, 90},
      {"08:12", "DejaVu Sans 16px", 460, 90},
      {"Amersfoort", "DejaVu Sans 16px", 60, 140},
      {"09:01", "DejaVu Sans 16px", 460, 140},
      {"Zwolle", "DejaVu Sans 16px", 60, 190},
      {"10:45", "DejaVu Sans 16px", 460, 190}}},
    // The page of a bird watcher: a heading word many times the text's
    // size, a line of text and a timetable under it.
    {"HeadingTextAndTimetable",
     1400,
     560,
     {{"Kwartelkoning", "DejaVu Sans Bold 96px", 60, 30},
      {"Waargenomen bij de rivier", "DejaVu Sans 18px", 60, 190},
      {"Utrecht Centraal", "DejaVu Sans 15px", 60, 260},
      {"08:12", "DejaVu Sans 15px", 400, 260},
      {"Amersfoort", "DejaVu Sans 15px", 60, 300},
      {"09:01", "DejaVu Sans 15px", 400, 300},
      {"Zwolle", "DejaVu Sans 15px", 60, 340},
      {"10:45", "DejaVu Sans 15px", 400, 340}}},
    {"DarkPageWithMenuAndHeading",
     1200,
     360,
     {{"Home", "DejaVu Sans 18px", 60, 30, light},
      {"Nieuws", "DejaVu Sans 18px", 200, 30, light},
      {"Agenda", "DejaVu Sans 18px", 360, 30, light},
      {"Nachtvlinders", "DejaVu Sans Bold 56px", 60, 110, 0xFFFFFFFF},
      {"Vanavond tellen we de vlinders in de tuin", "DejaVu Sans 20px", 60, 220, light},
      {"Neem een lamp en een laken mee", "DejaVu Sans 20px", 60, 260, light}},
     0xFF1E1E1E},
    // Borders close beside the cells' words are read as "|" with high
    // confidence; no one searches for them.
    {"TimetableWithCellBorders",
     480,
     200,
     {{"Station", "DejaVu Sans Bold 18px", 50, 18},
      {"Vertrek", "DejaVu Sans Bold 18px", 175, 18},
      {"Spoor", "DejaVu Sans Bold 18px", 265, 18},
      {"Utrecht Centraal", "DejaVu Sans 18px", 25, 52},
      {"08:12", "DejaVu Sans 18px", 185, 52},
      {"5", "DejaVu Sans 18px", 275, 52},
      {"Rhenen", "DejaVu Sans 18px", 25, 86},
      {"09:01", "DejaVu Sans 18px", 185, 86},
      {"1", "DejaVu Sans 18px", 275, 86}},
     0xFFFFFFFF,
     {{10, 10, 1, 111},
      {170, 10, 1, 111},
      {260, 10, 1, 111},
      {341, 10, 1, 111},
      {10, 10, 332, 1},
      {10, 44, 332, 1},
      {10, 78, 332, 1},
      {10, 112, 332, 1}}},
    {"SmallGreyPrintUnderText",
     1000,
     240,
     {{"De bibliotheek is vanaf maandag weer open", "DejaVu Sans 20px", 60, 40},
      {"Laatst bijgewerkt op 17 december 2026", "DejaVu Sans 13px", 60, 120, grey},
      {"Alle rechten voorbehouden", "DejaVu Sans 13px", 60, 150, grey}}},
};

class ScreenTextTest : public TesseractRecognizerTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTextTest, ReadsEveryWordAtItsPlaceAndNothingElse) {
  const ScreenCase& c = GetParam();
  TextPicture picture = testing::drawPlaced(c.width, c.height, c.pieces, c.background, c.rules);
  Result<RecognizedText> read = recognizer_->recognizeImage(picture.png);
  ASSERT_TRUE(read.ok()) << read.error().description();
  for (const DrawnWord& drawn : picture.words) {
    // Words without a letter or digit are not demanded, since the check further down wants such
    // words left out of the result.
    if (!carriesText(drawn.text)) continue;
    bool found = false;
    for (const RecognizedWord& word : read->words)
      found = found || (word.text == drawn.text && centreInside(word, drawn));
    EXPECT_TRUE(found) << "'" << drawn.text << "' not found in\n" << read->text;
    // The word list and the running text are separate outputs, so the word has to appear in both.
    EXPECT_NE(read->text.find(drawn.text), std::string::npos) << read->text;
  }
  // The opposite direction: whatever was read must have been drawn. This catches borders read as
  // "|" and specks taken for letters.
  for (const RecognizedWord& word : read->words) {
    EXPECT_TRUE(carriesText(word.text)) << "kept '" << word.text << "', which holds no letter or digit";
    bool drawn = false;
    for (const DrawnWord& d : picture.words) drawn = drawn || d.text == word.text;
    EXPECT_TRUE(drawn) << "read '" << word.text << "', which is not on the picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenTextTest, ::testing::ValuesIn(screenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No text is a normal outcome, not an error: the result is empty but still carries the picture's
// size. The 2 by 2 picture checks that a size too small for any letter is handled the same way.
TEST_F(TesseractRecognizerTest, PictureWithoutTextGivesEmptyTextAndNoError) {
  struct Blank {
    const char* name;
    std::string bytes;
  } blanks[] = {
      {"white", testing::drawText(640, 400, {}).png},
      {"tiny", testing::makePng({2, 2})},
      {"jpeg", testing::makeJpeg({320, 200, true})},
  };
  for (const Blank& blank : blanks) {
    SCOPED_TRACE(blank.name);
    Result<RecognizedText> read = recognizer_->recognizeImage(blank.bytes);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(read->text, "");
    EXPECT_TRUE(read->words.empty());
    EXPECT_GT(read->imageWidth, 0u);
  }
}

TEST_F(TesseractRecognizerTest, RefusesWhatIsNoImageOrTooLarge) {
  // A real picture to damage. One row cuts it in half; another keeps the first 60 bytes and
  // overwrites the rest. A PNG's signature and header chunk take 33 bytes, so there the header is
  // intact and the failure lies in what follows.
  std::string png = testing::drawText(300, 80, {"Afgebroken"}).png;
  struct Refused {
    const char* name;
    std::string bytes;
    OcrError error;
  } refused[] = {
      {"empty", "", OcrError::unreadableImage},
      {"text", "dit is geen afbeelding", OcrError::unreadableImage},
      {"truncated", png.substr(0, png.size() / 2), OcrError::unreadableImage},
      {"corruptData", png.substr(0, 60) + std::string(png.size() - 60, '\x55'), OcrError::unreadableImage},
      // Beyond what is read, refused from the header alone.
      {"tooManyPixels", testing::pngDeclaring(9000, 9000), OcrError::imageTooLarge},
  };
  // The too-large row declares 9000 by 9000, which is 81,000,000 pixels, and must give its own
  // error instead of "unreadable".
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    Result<RecognizedText> read = recognizer_->recognizeImage(r.bytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), ocrError(r.error)) << read.error().description();
  }
}

TEST_F(TesseractRecognizerTest, StopRequestedBeforehandCancels) {
  std::stop_source stop;
  // Requested before the call, so the outcome does not depend on how fast the engine is. The same
  // picture is read again afterwards without a stop.
  stop.request_stop();
  TextPicture picture = testing::drawText(600, 120, {"Dit wordt nooit gelezen"});
  Result<RecognizedText> read = recognizer_->recognizeImage(picture.png, stop.get_token());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), ocrError(OcrError::cancelled));
  // The engine is still good for the next picture.
  ASSERT_TRUE(recognizer_->recognizeImage(picture.png).ok());
}

// The threads of this process, by id.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  // Linux lists one entry here for each live thread of the process, named by its thread id.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// The queue's jobs share one recognizer, each job on whichever worker is
// free: on a thread other than the one that made it, the engine still
// recognises on that thread alone. A team of OpenMP threads busy-waits at
// every step, which at idle priority on a loaded machine turns a second
// into minutes; its threads would stay beside the recognising thread.
TEST_F(TesseractRecognizerTest, RecognisesOnAnyThreadWithoutStartingOthers) {
  TextPicture picture = testing::drawText(700, 120, {"Een draad is genoeg"});
  std::set<std::string> started;
  std::thread([&] {
    // Taken inside the new thread, so that thread is already in the set and is not mistaken for
    // one the engine started.
    std::set<std::string> before = threadIds();
    Result<RecognizedText> read = recognizer_->recognizeImage(picture.png);
    std::set<std::string> after = threadIds();
    // Needs sorted input, which std::set provides. What remains are ids present after the
    // recognition but not before it.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(started, started.end()));
    // Inside the lambda a failed ASSERT leaves only the lambda; the thread is still joined and the
    // check below still runs.
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(read->text, "Een draad is genoeg");
  }).join();
  // Read after the join, so the other thread has finished writing the set.
  EXPECT_TRUE(started.empty()) << started.size() << " threads started";
}

TEST(TesseractRecognizerCreate, MissingLanguageModelIsUnavailable) {
  TesseractRecognizer::Options options;
  // The other tests load "nld" without trouble, so the unknown "xyz" is what fails. One missing
  // model must stop the creation; going on with the remaining language would silently lose text.
  options.languages = "nld+xyz";
  auto made = TesseractRecognizer::create(options);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), ocrError(OcrError::engineUnavailable));
}

}  // namespace
}  // namespace pagelark::ocr
