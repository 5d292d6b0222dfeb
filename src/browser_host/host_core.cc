#include "browser_host/host_core.h"

#include "browser_host/protocol.h"

namespace pagelark::browserlink {

void HostCore::browserMessage(std::string_view json, int64_t now, Output& out) {
  auto message = parseExtensionMessage(json);
  if (!message) return;
  history_.record(message->state, now);
  if (!message->answers) return;
  auto it = waiting_.find(*message->answers);
  if (it == waiting_.end()) return;
  answer(it->second.client, it->second.at, false, now, out);
  waiting_.erase(it);
}

bool HostCore::clientRequest(ClientId client, std::string_view json, int64_t now, Output& out) {
  auto request = parseRequest(json);
  if (!request) return false;
  if (request->waitMs == 0) {
    answer(client, request->at, true, now, out);
    return true;
  }
  int64_t id = nextQueryId_++;
  waiting_[id] = Waiting{client, request->at, now + request->waitMs};
  out.toBrowser.push_back(encodeExtensionQuery(id));
  return true;
}

void HostCore::clientGone(ClientId client) {
  std::erase_if(waiting_, [client](const auto& entry) { return entry.second.client == client; });
}

void HostCore::tick(int64_t now, Output& out) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // A deadline further away than any wait can only come from the clock
    // being set back; it has run out too.
    if (it->second.deadline <= now || it->second.deadline - now > maxWaitMs) {
      answer(it->second.client, it->second.at, true, now, out);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<int64_t> HostCore::nextDeadline() const {
  std::optional<int64_t> next;
  for (const auto& [id, waiting] : waiting_) {
    if (!next || waiting.deadline < *next) next = waiting.deadline;
  }
  return next;
}

void HostCore::answer(ClientId client, std::optional<int64_t> at, bool stale, int64_t now, Output& out) const {
  auto lookup = history_.at(at.value_or(now));
  StateAnswer reply{browserPid_,          stale, lookup.state, lookup.lastFocused, lookup.lastFocusedUntil,
                    lookup.focusedAgainAt};
  out.toClients.emplace_back(client, encodeAnswer(reply));
}

}  // namespace pagelark::browserlink
