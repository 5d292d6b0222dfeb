#include "ocr/ocr_error.h"

namespace pagelark::ocr {
namespace {

const char* describe(OcrError which) {
  switch (which) {
    case OcrError::unreadableImage:
      return "Deze afbeelding kan niet worden gelezen.";
    case OcrError::imageTooLarge:
      return "Deze afbeelding is te groot om de tekst erin te herkennen.";
    case OcrError::engineUnavailable:
      return "Tekstherkenning is niet beschikbaar: Tesseract met de Nederlandse en Engelse taalbestanden "
             "ontbreekt.";
    case OcrError::recognitionFailed:
      return "De tekst in deze afbeelding kon niet worden herkend.";
    case OcrError::timedOut:
      return "Het herkennen van de tekst in deze afbeelding duurde te lang.";
    case OcrError::cancelled:
      return "Het herkennen van de tekst is afgebroken.";
    case OcrError::invalidSidecar:
      return "De bewaarde tekst van deze afbeelding is beschadigd.";
  }
  return "Onbekende fout bij het herkennen van tekst.";
}

}  // namespace

Error ocrError(OcrError which) { return Error(ErrorDomain::ocr, int(which), describe(which)); }

}  // namespace pagelark::ocr
