#pragma once

#include <filesystem>
#include <memory>
#include <set>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "base/lifetime.h"
#include "export/export_request.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "store/app_store.h"

namespace pagelark {

// "export:markdown", "export:pdf" and "export:copy". The payload is the
// first argument; the two file exports ask where to save and reveal the
// file. Workers get the parsed request and an ImageFolder, never the store.
// A payload whose "document" names an archive entry exports that archived
// document, with its images.
// A PDF export tells the page how far it is with "export:progress" events.
// "export:open" and "export:show" open, or show in its folder, a file that
// one of them wrote.
class ExportCommands {
 public:
  ExportCommands(EventLoop& loop, Desktop& desktop, AppStore& store, PageEvents& events)
      : loop_(loop), desktop_(desktop), store_(store), events_(events) {}

  void registerWith(Dispatcher& dispatcher);

 private:
  // The Markdown zip, the PDF, or the zip for knowledge tools (VaultExport).
  enum class FileExport { markdownZip, pdf, vaultZip };
  void exportFile(const Json& args, const Reply& reply, FileExport kind);
  void writeOnWorker(FileExport kind, ExportRequest request, const ImageFolder& folder,
                     const std::filesystem::path& file, const Reply& reply);
  void copyAll(const Json& args, const Reply& reply);
  void openExported(const Json& args, const Reply& reply, bool reveal);

  EventLoop& loop_;
  Desktop& desktop_;
  AppStore& store_;
  PageEvents& events_;
  // The files written this session: the only ones "export:open" and
  // "export:show" act on, whatever path the page names.
  std::set<std::filesystem::path> exported_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
