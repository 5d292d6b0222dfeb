/*
 * Builds the errors of the OCR code: the enum value becomes the code within the ocr domain, and
 * describe() picks the message.
 */
#include "ocr/ocr_error.h"

#include "base/texts.h"

namespace pagelark::ocr {
namespace {

std::string_view describe(OcrError which) {
  switch (which) {
    case OcrError::unreadableImage:
      return texts::ocrUnreadableImage;
    case OcrError::imageTooLarge:
      return texts::ocrImageTooLarge;
    case OcrError::engineUnavailable:
      return texts::ocrEngineUnavailable;
    case OcrError::recognitionFailed:
      return texts::ocrRecognitionFailed;
    case OcrError::timedOut:
      return texts::ocrTimedOut;
    case OcrError::cancelled:
      return texts::ocrCancelled;
    case OcrError::invalidSidecar:
      return texts::ocrInvalidSidecar;
  }
  // Only a value outside the enumerators gets here; without a default label, compilers can warn
  // about a new case left out.
  return texts::ocrUnknown;
}

}  // namespace

Error ocrError(OcrError which) { return Error(ErrorDomain::ocr, int(which), std::string(describe(which))); }

}  // namespace pagelark::ocr
