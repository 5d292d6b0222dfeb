#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "search/search_service.h"
#include "store/app_store.h"

namespace pagelark {

// The archive as the page sees it ("archive:list", "archive:get",
// "archive:restore", "archive:delete") and the search over the current
// document and the archive ("search:query"). It owns the search service,
// whose index is a cache in this machine's own folder; the document commands tell it
// what they changed.
class ArchiveCommands {
 public:
  // The most hits one search answers with, and how many when the page does
  // not say.
  static constexpr size_t kMaxHits = 200;
  static constexpr size_t kDefaultHits = 50;
  // The longest search text accepted, in bytes.
  static constexpr size_t kMaxSearchBytes = 1000;

  // The search index is kept in `machineFolder` (made when missing).
  ArchiveCommands(EventLoop& loop, Desktop& desktop, AppStore& store, PageEvents& events,
                  const files::Path& machineFolder);
  ~ArchiveCommands();

  void registerWith(Dispatcher& dispatcher);

  // How long the index waits after a save of the current document before
  // it reads it again: saves come in bursts while the user types, and one
  // reading after the burst keeps the worker (and its disk writes) out of
  // the way of the saves themselves.
  static constexpr std::chrono::milliseconds kIndexDelay{1000};

  // "doc:save" wrote the current document: its index rows are renewed on
  // the search worker, kIndexDelay after the last such save, or at once
  // when a search or another change comes first.
  void currentSaved();
  // Documents moved between "current" and the archive ("doc:new").
  void archiveChanged();
  // Another program (a sync engine) changed the archive or the current
  // document: the index catches up and the page hears "archive:changed".
  void changedElsewhere();
  // The same when the current document made at `previous` was replaced by
  // another machine's version: a late save of it is refused from now on.
  void currentReplacedElsewhere(double previous);

  // Called with the creation time of the current document whenever
  // "archive:restore" replaces it, so that a late save of it is refused.
  void onCurrentReplaced(std::function<void(double created)> replaced) { currentReplaced_ = std::move(replaced); }

 private:
  void list(const Json& args, const Reply& reply);
  void get(const Json& args, const Reply& reply);
  void restore(const Json& args, const Reply& reply);
  void remove(const Json& args, const Reply& reply);
  void query(const Json& args, const Reply& reply);
  // Hands a waiting re-index of the current document to the worker now, so
  // that whatever is queued next sees it.
  void indexCurrentNow();

  EventLoop& loop_;
  Desktop& desktop_;
  AppStore& store_;
  PageEvents& events_;
  std::unique_ptr<search::SearchService> search_;
  std::optional<EventLoop::TimerId> pendingIndex_;
  std::function<void(double)> currentReplaced_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
