#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagelark::ocr {

// One word found in an image. The box is in the image's own pixels, origin
// at the top left; confidence is the engine's, in percent (0 to 100).
struct RecognizedWord {
  std::string text;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int confidence = 0;

  friend bool operator==(const RecognizedWord&, const RecognizedWord&) = default;
};

// The text of one image: the whole text in reading order (lines separated
// by "\n", paragraphs by an empty line), every word with its box, and the
// size of the image the boxes belong to. An image without text gives an
// empty text and no words.
struct RecognizedText {
  std::uint32_t imageWidth = 0;
  std::uint32_t imageHeight = 0;
  // The language models the text was read with, such as "nld+eng".
  std::string languages;
  std::string text;
  std::vector<RecognizedWord> words;

  friend bool operator==(const RecognizedText&, const RecognizedText&) = default;
};

}  // namespace pagelark::ocr
