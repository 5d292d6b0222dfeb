#include <atomic>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "image/image_samples.h"
#include "ocr/ocr_error.h"

namespace pagelark::testing {
namespace {

// Fails every picture with one error and counts the pictures it was given.
class FailingRecognizer : public ocr::TextRecognizer {
 public:
  FailingRecognizer(ocr::OcrError error, std::atomic<int>& calls) : error_(error), calls_(calls) {}
  Result<ocr::RecognizedText> recognize(image::Picture, std::stop_token) override {
    ++calls_;
    return ocr::ocrError(error_);
  }

 private:
  ocr::OcrError error_;
  std::atomic<int>& calls_;
};

class TextRecognitionAtStart : public AppFixture {
 protected:
  void SetUp() override {}

  void openWith(ocr::OcrError error) {
    NativeApp::Config config;
    config.makeRecognizer = [this, error]() -> Result<std::unique_ptr<ocr::TextRecognizer>> {
      return std::unique_ptr<ocr::TextRecognizer>(new FailingRecognizer(error, calls));
    };
    open(std::move(config));
  }

  // Whether "image:text" says the image's text is being read.
  bool pending(const std::string& name) {
    bool answer = false;
    app->handle("image:text", Json::array({name}), Reply([&](const Json* result, const std::string*) {
                  answer = result && (*result)["pending"] == Json(true);
                }));
    return answer;
  }

  std::atomic<int> calls{0};
};

// A picture whose recognition ran out of time costs minutes and gigabytes:
// it is not read again at the next start, whereas one that failed for
// another reason is.
TEST_F(TextRecognitionAtStart, OnlyARecognitionThatRanOutOfTimeIsNotTriedAgain) {
  struct Case {
    const char* name;
    ocr::OcrError error;
    bool triedAgain;
  };
  for (const Case& c : {Case{"out of time", ocr::OcrError::timedOut, false},
                        Case{"engine missing", ocr::OcrError::engineUnavailable, true},
                        Case{"failed", ocr::OcrError::recognitionFailed, true}}) {
    SCOPED_TRACE(c.name);
    openWith(c.error);
    Result<std::string> name = store->importImage(makePng(), "png");
    ASSERT_TRUE(name.ok());
    NoteDocument document = NoteDocument::empty();
    document.chapters.push_back(Chapter{*name, "", "", *name, std::nullopt, std::nullopt});
    ASSERT_TRUE(store->saveDocument(document).ok());

    app->startTextRecognition();
    ASSERT_TRUE(pending(*name));
    pumpUntil([&] { return !pending(*name); });
    EXPECT_EQ(calls, 1);

    openWith(c.error);
    app->startTextRecognition();
    EXPECT_EQ(pending(*name), c.triedAgain);
    pumpUntil([&] { return !pending(*name); });
    EXPECT_EQ(calls, c.triedAgain ? 2 : 1);
    app.reset();
    calls = 0;
    std::filesystem::remove_all(dir / "root");
  }
}

}  // namespace
}  // namespace pagelark::testing
