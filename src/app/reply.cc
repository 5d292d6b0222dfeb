/*
 * Passes the first resolve or reject to the sink, and lets the shared state's destructor reject
 * when neither came.
 */
#include "app/reply.h"
#include "base/texts.h"

namespace pagelark {

const char* Reply::abandonedText() { return texts::abandonedRequest.data(); }

void Reply::resolve(Json result) const {
  if (state_->answered) return;
  // Set before the sink runs, so answering again from inside it does nothing.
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
