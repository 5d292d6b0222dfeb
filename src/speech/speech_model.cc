/*
 * Builds the standard model description from the build's address, size and digest macros.
 */
#include "speech/speech_model.h"

#include "speech/speech_model_config.h"

namespace pagelark {

SpeechModel SpeechModel::standard() {
  return SpeechModel{PAGELARK_MODEL_URL, std::int64_t(PAGELARK_MODEL_SIZE), PAGELARK_MODEL_SHA256};
}

}  // namespace pagelark
