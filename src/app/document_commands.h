#pragma once

#include <functional>
#include <set>

#include "app/app_config.h"
#include "app/archive_commands.h"
#include "app/dispatcher.h"
#include "app/originals_trash.h"
#include "app/page_events.h"
#include "app/text_recognition.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// "init" and the commands that change the document, handle stored images
// and settings, open the archive, hide the window and quit.
class DocumentCommands {
 public:
  // `quit` ends the application the orderly way (the page saves first).
  DocumentCommands(EventLoop& loop, AppStore& store, Desktop& desktop, OriginalsTrash& originals,
                   PageEvents& events, TextRecognition& texts, const AppConfig& config, ArchiveCommands& archive,
                   std::function<void()> quit)
      : loop_(loop),
        store_(store),
        desktop_(desktop),
        originals_(originals),
        events_(events),
        texts_(texts),
        config_(config),
        archive_(archive),
        quit_(std::move(quit)) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  void init(const Json& args, const Reply& reply);
  void title(const Json& args, const Reply& reply);
  void saveDocument(const Json& args, const Reply& reply);
  void saveChapters(const Json& args, const Reply& reply);
  // What both saves do once the document to keep is known and checked.
  void keep(const NoteDocument& document, const Json& args, const Reply& reply);
  void newDocument(const Json& args, const Reply& reply);
  void pasteImage(const Json& args, const Reply& reply);
  void importOnWorker(std::string bytes, std::string extension, const Reply& reply);
  void deleteImage(const Json& args, const Reply& reply);
  void openURL(const Json& args, const Reply& reply);
  void openImage(const Json& args, const Reply& reply);
  void copyImage(const Json& args, const Reply& reply);
  void pasteClipboard(const Json& args, const Reply& reply);
  void setSettings(const Json& args, const Reply& reply);
  void openArchive(const Json& args, const Reply& reply);
  void hideWindow(const Json& args, const Reply& reply);
  void quit(const Json& args, const Reply& reply);

  EventLoop& loop_;
  AppStore& store_;
  Desktop& desktop_;
  OriginalsTrash& originals_;
  PageEvents& events_;
  TextRecognition& texts_;
  const AppConfig& config_;
  ArchiveCommands& archive_;
  std::function<void()> quit_;
  // The "created" of every document that starting a new one archived or
  // discarded: a save that still carries one comes from a page that has
  // not seen the new document, and would bring the old one back.
  std::set<double> retired_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
