#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "image/image_decode.h"
#include "ocr/recognized_text.h"

namespace pagelark::ocr {

// The largest picture whose text is read. Far beyond any screen (an 8K
// screenshot is 33 million pixels, a long scrolling capture of a full-HD
// page some 30 million), yet it keeps the engine's memory in hand; the
// engine's own coordinates end at 32767.
inline constexpr std::uint32_t maxRecognizedSide = 30000;
inline constexpr std::uint64_t maxRecognizedPixels = 40'000'000;

// Reads the text in a picture. An object is not thread safe: use each from
// one thread at a time (the queue's jobs, which run one after the other,
// share one).
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;

  // The text in `pixels`. A picture too small to hold a letter gives an
  // empty text. `stop` ends a running recognition early with `cancelled`.
  // The picture is taken, so that a recognizer may let go of its pixels as
  // soon as it has what it reads from them: a recognition takes seconds.
  virtual Result<RecognizedText> recognize(image::Picture pixels, std::stop_token stop = {}) = 0;

  // Decodes PNG or JPEG `bytes` with the image decoder, then recognises
  // them; bytes that do not decode give `unreadableImage`, a picture beyond
  // the limits above `imageTooLarge` (found from its header, before its
  // memory is allocated).
  Result<RecognizedText> recognizeImage(std::string_view bytes, std::stop_token stop = {});
};

}  // namespace pagelark::ocr
