#pragma once

#include "base/error.h"

namespace pagelark::ocr {

// Why an image has no recognised text. Each case has one Dutch description.
enum class OcrError {
  unreadableImage = 1,    // not a PNG or JPEG that decodes
  imageTooLarge = 2,      // more pixels or longer sides than recognition takes
  engineUnavailable = 3,  // Tesseract or its Dutch and English models are missing
  recognitionFailed = 4,
  timedOut = 5,
  cancelled = 6,
  invalidSidecar = 7,  // a stored text that is damaged, too large or of another version
};

Error ocrError(OcrError which);

}  // namespace pagelark::ocr
