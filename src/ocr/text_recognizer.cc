#include "ocr/text_recognizer.h"

#include "ocr/ocr_error.h"

namespace pagelark::ocr {

Result<RecognizedText> TextRecognizer::recognizeImage(std::string_view bytes, std::stop_token stop) {
  // The header is read first, so that a picture beyond the limits is refused
  // as too large without its memory ever being allocated.
  std::optional<image::PictureSize> size = image::declaredSize(bytes);
  if (!size) return ocrError(OcrError::unreadableImage);
  if (size->width > maxRecognizedSide || size->height > maxRecognizedSide ||
      std::uint64_t(size->width) * size->height > maxRecognizedPixels) {
    return ocrError(OcrError::imageTooLarge);
  }
  std::optional<image::Picture> pixels = image::decode(bytes);
  if (!pixels) return ocrError(OcrError::unreadableImage);
  return recognize(std::move(*pixels), std::move(stop));
}

}  // namespace pagelark::ocr
