#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser_host/state_history.h"

namespace pagelark::browserlink {

// The host's logic without its input and output: what the browser reports
// goes into the history; a client's question is sent on to the browser and
// answered when the browser replies, or from memory (marked stale) when it
// does not reply within the client's wait. Times are milliseconds since
// 1970 on the wall clock.
class HostCore {
 public:
  using ClientId = int64_t;

  explicit HostCore(int64_t browserPid) : browserPid_(browserPid) {}

  struct Output {
    std::vector<std::string> toBrowser;
    std::vector<std::pair<ClientId, std::string>> toClients;
  };

  // One message from the browser; ones that are not understood are ignored.
  void browserMessage(std::string_view json, int64_t now, Output& out);
  // One question from a client. Returns false when it is not a question, and
  // the client should be dropped.
  bool clientRequest(ClientId client, std::string_view json, int64_t now, Output& out);
  void clientGone(ClientId client);
  // Answers, from memory, every question whose wait has run out.
  void tick(int64_t now, Output& out);
  // When tick() next has something to do.
  std::optional<int64_t> nextDeadline() const;

  const StateHistory& history() const { return history_; }

 private:
  struct Waiting {
    ClientId client;
    std::optional<int64_t> at;
    int64_t deadline;
  };
  void answer(ClientId client, std::optional<int64_t> at, bool stale, int64_t now, Output& out) const;

  int64_t browserPid_;
  StateHistory history_;
  int64_t nextQueryId_ = 1;
  std::map<int64_t, Waiting> waiting_;
};

}  // namespace pagelark::browserlink
