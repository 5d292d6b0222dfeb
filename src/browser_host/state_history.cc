/*
 * Keeps a queue of browser states and answers what the browser showed at a past moment. The binary
 * search in at() relies on entries standing in time order, which is why record() adjusts a
 * report's time before appending it.
 */
#include "browser_host/state_history.h"

#include <algorithm>

namespace pagelark::browserlink {

void StateHistory::record(BrowserState state, int64_t receivedAt) {
  int64_t earliest = entries_.empty() ? INT64_MIN : entries_.back().at;
  // With the last entry at 100 and receipt at 120, a report stamped 130 is stored as 120 and one
  // stamped 90 as 100.
  state.at = std::clamp(state.at, std::min(earliest, receivedAt), std::max(earliest, receivedAt));
  if (!entries_.empty() && entries_.back().sameView(state)) return;
  entries_.push_back(std::move(state));
  while (entries_.size() > capacity_) entries_.pop_front();
}

StateHistory::Lookup StateHistory::at(int64_t moment) const {
  Lookup lookup;
  auto after = std::upper_bound(entries_.begin(), entries_.end(), moment,
                                [](int64_t t, const BrowserState& entry) { return t < entry.at; });
  // Either the history is empty or the moment precedes its first entry. Past this check, stepping
  // back from `after` is valid.
  if (after == entries_.begin()) return lookup;
  auto current = after - 1;
  lookup.state = *current;
  if (!current->focused) {
    auto again = std::find_if(after, entries_.end(), [](const BrowserState& entry) { return entry.focused; });
    if (again != entries_.end()) lookup.focusedAgainAt = again->at;
  }
  // Walks back from the current entry to the nearest focused one. Given focused at 10, unfocused
  // at 20 and 30, moment 35 yields the state of 10, held until 20.
  for (auto it = after; it != entries_.begin();) {
    --it;
    if (it->focused) {
      lookup.lastFocused = *it;
      if (it != current) lookup.lastFocusedUntil = (it + 1)->at;
      break;
    }
  }
  return lookup;
}

std::optional<BrowserState> StateHistory::latest() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.back();
}

}  // namespace pagelark::browserlink
