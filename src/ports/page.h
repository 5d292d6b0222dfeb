#pragma once

#include <string_view>

#include "base/json.h"

namespace pagelark {

// The page in the web view, as far as the core writes into it: named events
// with a JSON payload. How an event reaches the page is the shell's
// business (a script in the GTK shell, a JSON line in the headless one).
class PagePort {
 public:
  virtual ~PagePort() = default;
  // Delivers the event without waiting for the page. The payload can be
  // serialised as JSON (the app drops events whose payload cannot).
  virtual void sendEvent(std::string_view name, const Json& payload) = 0;
};

}  // namespace pagelark
