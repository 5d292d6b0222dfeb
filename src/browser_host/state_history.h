#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "browser_host/protocol.h"

namespace pagelark::browserlink {

// The browser's recent states in time order, so that a question about a
// moment just past (when a screenshot file was written) gets the state of
// that moment rather than today's.
class StateHistory {
 public:
  explicit StateHistory(size_t capacity = 256) : capacity_(capacity) {}

  // Records what the browser reported. Its time is kept within [the latest
  // recorded time, receivedAt], so a browser clock ahead of ours or
  // reports that crossed on the way never reorder the history. A report
  // that changes nothing is dropped: the state keeps its original time.
  void record(BrowserState state, int64_t receivedAt);

  struct Lookup {
    std::optional<BrowserState> state;
    std::optional<BrowserState> lastFocused;
    std::optional<int64_t> lastFocusedUntil;
    // The first focused state after `moment`, when the browser did not
    // have the focus at that moment.
    std::optional<int64_t> focusedAgainAt;
  };
  // The state current at `moment`, the latest focused state up to it and,
  // when it was not focused, when the focus came back.
  Lookup at(int64_t moment) const;

  std::optional<BrowserState> latest() const;
  size_t size() const { return entries_.size(); }

 private:
  size_t capacity_;
  std::deque<BrowserState> entries_;
};

}  // namespace pagelark::browserlink
