#pragma once

#include <functional>
#include <set>

#include "app/app_config.h"
#include "app/archive_commands.h"
#include "app/dispatcher.h"
#include "app/originals_trash.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "store/app_store.h"

namespace pagelark {

// "init" and the commands about the current document: its saving, its
// title, and starting a new one.
class DocumentCommands {
 public:
  DocumentCommands(AppStore& store, Desktop& desktop, OriginalsTrash& originals, PageEvents& events,
                   const AppConfig& config, ArchiveCommands& archive)
      : store_(store), desktop_(desktop), originals_(originals), events_(events), config_(config), archive_(archive) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void init(const Json& args, const Reply& reply);
  void title(const Json& args, const Reply& reply);
  void saveDocument(const Json& args, const Reply& reply);
  void saveChapters(const Json& args, const Reply& reply);
  // What both saves do around `save`, which writes the checked document.
  void keep(const Json& args, const Reply& reply, const std::function<Status()>& save);
  void newDocument(const Json& args, const Reply& reply);

  AppStore& store_;
  Desktop& desktop_;
  OriginalsTrash& originals_;
  PageEvents& events_;
  const AppConfig& config_;
  ArchiveCommands& archive_;
  // The "created" of every document that starting a new one archived or
  // discarded: a save that still carries one comes from a page that has
  // not seen the new document, and would bring the old one back.
  std::set<double> retired_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
