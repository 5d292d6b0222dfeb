#include <cerrno>
#include <cstdio>

#include "app/native_app.h"
#include "base/files.h"
#include "base/uuid.h"
#include "export/clipboard_maker.h"
#include "export/pdf_maker.h"

namespace pagelark {
namespace {

using Path = std::filesystem::path;

// The export payload: the first argument, when it is an object.
std::optional<Json> payloadOf(const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) return std::nullopt;
  return args[0];
}

std::string titleOf(const Json& payload) {
  auto it = payload.find("title");
  if (it != payload.end() && it->is_string()) return it->get<std::string>();
  return "Pagelark";
}

// Writes the PDF to a hidden file next to the destination and renames it
// over the destination in one step, so an existing file stays whole until
// the new one is complete.
Status writeBeside(const Path& destination, const std::string& bytes) {
  Path folder = destination.parent_path().empty() ? Path(".") : destination.parent_path();
  Path temp = folder / (".pagelark-" + newUUID() + ".pdf");
  if (Status written = files::writeFileAtomic(temp, bytes); !written) return written;
  if (::rename(temp.c_str(), destination.c_str()) != 0) {
    int err = errno;
    files::removeAllQuietly(temp);
    return posixError(err);
  }
  return {};
}

Json written(const Path& file) { return Json{{"ok", true}, {"file", file.string()}}; }

Json cancelled() { return Json{{"ok", false}}; }

}  // namespace

// The archive is made on a worker: the zip tool may take a while, and the
// store's image files and locations are all it reads.
void NativeApp::exportMarkdown(const Json& args, const Reply& reply) {
  std::optional<Json> payload = payloadOf(args);
  if (!payload) return reply.fail(makeError(StoreError::invalidExport));
  SaveDialogRequest request{AppStore::safeFileBase(*payload) + ".zip", "Zip-archief", "*.zip"};
  desktop_.chooseSavePath(request, lifetime_.guard([this, payload = std::move(*payload),
                                                    reply](std::optional<Path> chosen) {
    if (!chosen) return reply.resolve(cancelled());
    std::shared_ptr<AppStore> store = store_;
    Path file = *chosen;
    loop_.background<Status>(
        [store, payload, file] { return store->exportMarkdown(payload, file); },
        lifetime_.guard([this, reply, file](Status status) {
          if (!status) return reply.fail(status.error());
          desktop_.reveal(file);
          reply.resolve(written(file));
        }));
  }));
}

void NativeApp::copyAll(const Json& args, const Reply& reply) {
  std::optional<Json> payload = payloadOf(args);
  if (!payload) return reply.fail(makeError(StoreError::invalidExport));
  Result<std::vector<Chapter>> chapters = AppStore::exportChapters(*payload);
  if (!chapters) return reply.fail(chapters.error());
  if (Status copied = ClipboardMaker::write(*payload, *chapters, *store_, desktop_); !copied) {
    return reply.fail(copied.error());
  }
  reply.resolve(Json{{"ok", true}});
}

// The images are checked before the dialog, so that a document that cannot
// be exported fails at once. The PDF is drawn on a worker; it reads only
// the image files.
void NativeApp::exportPDF(const Json& args, const Reply& reply) {
  std::optional<Json> payload = payloadOf(args);
  if (!payload) return reply.fail(makeError(StoreError::invalidExport));
  Result<std::vector<Chapter>> chapters = AppStore::exportChapters(*payload);
  if (!chapters) return reply.fail(chapters.error());
  if (Result<std::vector<std::string>> names = store_->validateImages(*chapters); !names) {
    return reply.fail(names.error());
  }
  SaveDialogRequest request{AppStore::safeFileBase(*payload) + ".pdf", "PDF-document", "*.pdf"};
  desktop_.chooseSavePath(request, lifetime_.guard([this, title = titleOf(*payload),
                                                    chapters = std::move(*chapters),
                                                    reply](std::optional<Path> chosen) {
    if (!chosen) return reply.resolve(cancelled());
    std::shared_ptr<AppStore> store = store_;
    Path file = *chosen;
    loop_.background<Status>(
        [store, title, chapters, file]() -> Status {
          Result<std::string> pdf = PDFMaker::make(
              title, chapters, [&store](std::string_view name) { return store->imageURL(name); });
          if (!pdf) return pdf.error();
          return writeBeside(file, *pdf);
        },
        lifetime_.guard([this, reply, file](Status status) {
          if (!status) return reply.fail(status.error());
          desktop_.reveal(file);
          reply.resolve(written(file));
        }));
  }));
}

}  // namespace pagelark
