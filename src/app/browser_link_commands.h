#pragma once

#include <memory>

#include "app/dispatcher.h"
#include "base/lifetime.h"
#include "ports/browser_link.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// The settings panel's browser link: "browser:status" tells per installed
// browser whether the page lookup works and what to do, together with the
// accessibility fallback's setting; "browser:install" writes the per-user
// host manifests and answers with the new status; "browser:extension"
// opens the extension folder. The file work runs on workers.
class BrowserLinkCommands {
 public:
  BrowserLinkCommands(EventLoop& loop, Desktop& desktop, AppStore& store)
      : loop_(loop), desktop_(desktop), store_(store) {}

  void registerWith(Dispatcher& dispatcher);
  // The shell's binding; without one the methods fail.
  void setSetup(std::shared_ptr<BrowserLinkSetup> setup) { setup_ = std::move(setup); }

 private:
  void status(const Json& args, const Reply& reply);
  void install(const Json& args, const Reply& reply);
  void openExtension(const Json& args, const Reply& reply);
  // Answers `reply` with the status after `before` ran on the worker.
  void answerStatus(const Reply& reply, std::function<Json(BrowserLinkSetup&)> before);

  EventLoop& loop_;
  Desktop& desktop_;
  AppStore& store_;
  std::shared_ptr<BrowserLinkSetup> setup_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
