#include "ocr/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <memory>

#include "ocr/ocr_error.h"
#include "ocr/text_image.h"
#include "image/image_samples.h"

namespace pagelark::ocr {
namespace {

using testing::DrawnWord;
using testing::TextPicture;
using testing::TextStyle;

// Loading the two language models takes a while; the tests share one.
class TesseractRecognizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = TesseractRecognizer::create();
    ASSERT_TRUE(made.ok()) << made.error().description();
    recognizer_ = std::move(*made).release();
  }
  static void TearDownTestSuite() {
    delete recognizer_;
    recognizer_ = nullptr;
  }
  static TesseractRecognizer* recognizer_;
};
TesseractRecognizer* TesseractRecognizerTest::recognizer_ = nullptr;

bool centreInside(const RecognizedWord& found, const DrawnWord& drawn) {
  long cx = found.x + found.width / 2;
  long cy = found.y + found.height / 2;
  return cx >= drawn.x - 2 && cx <= drawn.x + drawn.width + 2 && cy >= drawn.y - 2 &&
         cy <= drawn.y + drawn.height + 2;
}

struct DrawnCase {
  const char* name;
  std::vector<std::string> lines;
  TextStyle style;
};

// Test names and failure messages show the row by its name.
void PrintTo(const DrawnCase& row, std::ostream* out) { *out << row.name; }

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

class DrawnTextTest : public TesseractRecognizerTest, public ::testing::WithParamInterface<DrawnCase> {};

TEST_P(DrawnTextTest, FindsEveryWordWhereItWasDrawn) {
  const DrawnCase& c = GetParam();
  TextPicture picture = testing::drawText(900, 60 + 55 * int(c.lines.size()), c.lines, c.style);
  Result<RecognizedText> read = recognizer_->recognizeImage(picture.png);
  ASSERT_TRUE(read.ok()) << read.error().description();
  EXPECT_EQ(read->imageWidth, 900u);
  EXPECT_EQ(read->imageHeight, std::uint32_t(picture.height));
  EXPECT_EQ(read->languages, "nld+eng");
  for (const std::string& line : c.lines) EXPECT_NE(read->text.find(line), std::string::npos) << read->text;
  for (const DrawnWord& drawn : picture.words) {
    bool found = false;
    for (const RecognizedWord& word : read->words) {
      if (word.text == drawn.text && centreInside(word, drawn)) {
        found = true;
        EXPECT_GE(word.confidence, 60) << word.text;
      }
    }
    EXPECT_TRUE(found) << "'" << drawn.text << "' at " << drawn.x << "," << drawn.y << " not found in\n"
                       << read->text;
  }
  EXPECT_EQ(read->words.size(), picture.words.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawnTextTest, ::testing::ValuesIn(drawnCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    Result<RecognizedText> read = recognizer_->recognizeImage(r.bytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), ocrError(r.error)) << read.error().description();
  }
}

TEST_F(TesseractRecognizerTest, StopRequestedBeforehandCancels) {
  std::stop_source stop;
  stop.request_stop();
  TextPicture picture = testing::drawText(600, 120, {"Dit wordt nooit gelezen"});
  Result<RecognizedText> read = recognizer_->recognizeImage(picture.png, stop.get_token());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), ocrError(OcrError::cancelled));
  // The engine is still good for the next picture.
  ASSERT_TRUE(recognizer_->recognizeImage(picture.png).ok());
}

TEST(TesseractRecognizerCreate, MissingLanguageModelIsUnavailable) {
  TesseractRecognizer::Options options;
  options.languages = "nld+xyz";
  auto made = TesseractRecognizer::create(options);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), ocrError(OcrError::engineUnavailable));
}

}  // namespace
}  // namespace pagelark::ocr
