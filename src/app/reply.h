#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace pagelark {

// The answer to one bridge request. Copies share one state, so the request
// is answered exactly once: the first resolve or reject wins and later ones
// are ignored, and when the last copy goes away unanswered (a callback that
// was dropped, a worker that failed) the request is answered with an error.
// Used on the main loop only.
class Reply {
 public:
  // Called once with either a result or an error text.
  using Sink = std::function<void(const Json* result, const std::string* error)>;

  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(Json result) const;
  void reject(std::string text) const;
  void fail(const Error& error) const { reject(error.description()); }
  bool answered() const { return state_->answered; }

  // The text sent for a request whose reply was dropped unanswered.
  static const char* abandonedText();

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State();
    Sink sink;
    bool answered = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace pagelark
