#include "app/reply.h"

namespace pagelark {

const char* Reply::abandonedText() { return "De opdracht is afgebroken voordat er een antwoord was."; }

void Reply::resolve(Json result) const {
  if (state_->answered) return;
  state_->answered = true;
  state_->sink(&result, nullptr);
}

void Reply::reject(std::string text) const {
  if (state_->answered) return;
  state_->answered = true;
  state_->sink(nullptr, &text);
}

Reply::State::~State() {
  if (answered) return;
  answered = true;
  std::string text = abandonedText();
  sink(nullptr, &text);
}

}  // namespace pagelark
