#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "ocr/text_recognizer.h"

namespace tesseract {
class TessBaseAPI;
}

namespace pagelark::ocr {

// Words the engine itself rates below this (in percent) are left out of the
// result: what it reads that badly is almost always a picture, an icon or a
// line it could not make out, and such garbage would only turn up in
// searches and snippets.
inline constexpr int minimumWordConfidence = 50;

// Reads text with Tesseract's LSTM engine, in process, Dutch and English
// together. Loading the language models takes a moment and some 100 MB, so
// one object is made and kept for many images, on whichever thread reads
// each of them.
class TesseractRecognizer final : public TextRecognizer {
 public:
  struct Options {
    // The models to read with, in Tesseract's "first+second" form.
    std::string languages = "nld+eng";
    // Where the .traineddata files are; empty for Tesseract's own place
    // (TESSDATA_PREFIX, else the packaged folder).
    std::filesystem::path dataFolder;
    // A recognition still running after this long is given up.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(120);
  };

  // Fails with `engineUnavailable` when any of the languages cannot be
  // loaded, so that a missing model is found here rather than as text
  // recognised with the wrong alphabet.
  static Result<std::unique_ptr<TesseractRecognizer>> create(Options options);
  static Result<std::unique_ptr<TesseractRecognizer>> create() { return create(Options()); }
  ~TesseractRecognizer() override;

  Result<RecognizedText> recognize(image::Picture pixels, std::stop_token stop = {}) override;

 private:
  TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, Options options);

  std::unique_ptr<tesseract::TessBaseAPI> api_;
  Options options_;
};

}  // namespace pagelark::ocr
