#include "app/export_commands.h"

#include "base/files.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "export/clipboard_maker.h"
#include "export/markdown_zip.h"
#include "export/pdf_maker.h"
#include "export/vault_export.h"
#include "ocr/ocr_sidecar.h"
#include "search/document_corpus.h"

namespace pagelark {
namespace {

using Path = std::filesystem::path;

// The export request in the first argument, when it is an object.
Result<ExportRequest> requestOf(const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) return makeError(StoreError::invalidExport);
  return parseExportRequest(args[0]);
}

// The images folder of the document a payload exports: the current one, or
// the archived document its "document" entry names. Any other "document"
// value makes the payload one that cannot be exported safely.
Result<ImageFolder> imagesOf(const AppStore& store, const Json& payload) {
  auto it = payload.find("document");
  if (it == payload.end() || it->is_null() || (it->is_string() && *it == search::kCurrentDocumentId)) {
    return store.imageFolder();
  }
  if (!it->is_string() || !search::isArchiveEntryName(it->get_ref<const std::string&>())) {
    return makeError(StoreError::invalidExport);
  }
  return ImageFolder::ofDocument(store.archiveFolder() / it->get_ref<const std::string&>());
}

// Every chapter image has its file in `folder` (see AppStore::validateImages).
Status checkImages(const ImageFolder& folder, const std::vector<Chapter>& chapters) {
  for (const Chapter& chapter : chapters) {
    if (!chapter.image) continue;
    // A regular file of its own: a link put in its place is missing.
    if (!folder.find(*chapter.image) || !files::openRegular(folder.path(), *chapter.image)) {
      return makeError(StoreError::missingImage);
    }
  }
  return {};
}

Json written(const Path& file) { return Json{{"ok", true}, {"file", file.string()}}; }

Json cancelled() { return Json{{"ok", false}}; }

}  // namespace

// Makes the file on a worker from the checked request and the folder the
// store names; the reply follows the worker's outcome.
void ExportCommands::writeOnWorker(FileExport kind, ExportRequest request, const ImageFolder& folder, const Path& file,
                                   const Reply& reply) {
  bool zip = kind != FileExport::pdf;
  ImageLookup images = [folder](std::string_view name) { return folder.find(name); };
  // Read on the worker, like the images, from the folder the store names.
  PDFMaker::TextLookup texts = [folder](std::string_view name) -> std::optional<ocr::RecognizedText> {
    std::optional<Path> file = folder.findText(name);
    if (!file) return std::nullopt;
    Result<ocr::RecognizedText> text = ocr::readSidecar(*file);
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  // The page shows a long PDF export's progress from "export:progress"
  // events; the last one, 1, comes whatever the outcome.
  auto report = lifetime_.guard([this](double done) { events_.emit("export:progress", done); });
  loop_.background<Status>(
      [kind, request = std::move(request), images, texts, file, report, poster = loop_.poster(),
       workers = loop_.workers()]() mutable -> Status {
        double reported = 0;
        auto progress = [&](double done) {
          if (done < 1 && done - reported < 0.01) return;
          reported = done;
          poster->post([report, done]() mutable { report(done); });
        };
        // The user's own document where the user chose: the usual mode.
        if (kind == FileExport::markdownZip) return MarkdownZip::write(request, images, file, files::sharedFileMode);
        if (kind == FileExport::vaultZip) return VaultExport::write(request, images, file, files::sharedFileMode);
        Result<std::string> bytes = PDFMaker::make(request, images, progress, texts, workers);
        if (!bytes) return bytes.error();
        return files::writeFileAtomic(file, *bytes, files::sharedFileMode);
      },
      lifetime_.guard([this, zip, reply, file](Status status) {
        if (!zip) events_.emit("export:progress", 1.0);
        if (!status) return reply.fail(status.error());
        exported_.insert(file);
        desktop_.reveal(file, Desktop::OnFailure::stayQuiet);
        reply.resolve(written(file));
      }));
}

// The PDF export checks the request and its images before the dialog, so
// that a document that cannot be exported fails at once; the Markdown
// export checks them once a file is chosen, as it always has (a queued
// headless dialog answer is used either way). The file is then made on a
// worker that gets the request and an ImageFolder, never the store, and
// replaces the destination in one step.
void ExportCommands::exportFile(const Json& args, const Reply& reply, FileExport kind) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) return reply.fail(makeError(StoreError::invalidExport));
  bool zip = kind != FileExport::pdf;
  Result<ImageFolder> folder = imagesOf(store_, args[0]);
  if (!folder) return reply.fail(folder.error());
  auto prepare = [folder = *folder](const Json& payload) -> Result<ExportRequest> {
    Result<ExportRequest> request = parseExportRequest(payload);
    if (!request) return request.error();
    if (Status present = checkImages(folder, request->chapters); !present) return present.error();
    return request;
  };
  std::optional<ExportRequest> checked;
  if (!zip) {
    Result<ExportRequest> request = prepare(args[0]);
    if (!request) return reply.fail(request.error());
    checked = std::move(*request);
  }
  std::string base = safeFileBase(args[0]);
  SaveDialogRequest dialog = zip ? SaveDialogRequest{base + ".zip", std::string(texts::zipFilter), "*.zip"}
                                 : SaveDialogRequest{base + ".pdf", std::string(texts::pdfFilter), "*.pdf"};
  desktop_.chooseSavePath(dialog, lifetime_.guard([this, kind, prepare, payload = args[0], checked = std::move(checked),
                                                   folder = *folder, reply](std::optional<Path> chosen) {
    if (!chosen) return reply.resolve(cancelled());
    Result<ExportRequest> request = checked ? Result<ExportRequest>(*checked) : prepare(payload);
    if (!request) return reply.fail(request.error());
    writeOnWorker(kind, std::move(*request), folder, *chosen, reply);
  }));
}

void ExportCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("export:markdown",
                 [this](const Json& args, const Reply& reply) { exportFile(args, reply, FileExport::markdownZip); });
  dispatcher.add("export:vault",
                 [this](const Json& args, const Reply& reply) { exportFile(args, reply, FileExport::vaultZip); });
  dispatcher.add("export:copy", this, &ExportCommands::copyAll);
  dispatcher.add("export:pdf",
                 [this](const Json& args, const Reply& reply) { exportFile(args, reply, FileExport::pdf); });
  dispatcher.add("export:open", [this](const Json& args, const Reply& reply) { openExported(args, reply, false); });
  dispatcher.add("export:show", [this](const Json& args, const Reply& reply) { openExported(args, reply, true); });
}

void ExportCommands::copyAll(const Json& args, const Reply& reply) {
  Result<ExportRequest> request = requestOf(args);
  if (!request) return reply.fail(request.error());
  Result<ImageFolder> images = imagesOf(store_, args[0]);
  if (!images) return reply.fail(images.error());
  if (Status present = checkImages(*images, request->chapters); !present) return reply.fail(present.error());
  // Reading and encoding every screenshot takes a moment for a long
  // document: a worker makes the content, the main loop hands it over.
  loop_.background<ClipboardMaker::Content>(
      [request = std::move(*request), folder = std::move(*images)]() {
        return ClipboardMaker::make(request, [&folder](std::string_view name) { return folder.find(name); });
      },
      lifetime_.guard([this, reply](ClipboardMaker::Content content) {
        if (Status copied = desktop_.setClipboard(content.text, content.html); !copied) {
          return reply.fail(fileError(FileError::writeUnknown));
        }
        reply.resolve(Json{{"ok", true}});
      }));
}

// Answers true in every case, like the other open commands; a path that no
// export of this session wrote, or that is gone, is left alone.
void ExportCommands::openExported(const Json& args, const Reply& reply, bool reveal) {
  if (args.is_array() && !args.empty() && args[0].is_string()) {
    Path file(args[0].get<std::string>());
    std::error_code error;
    if (exported_.count(file) && std::filesystem::is_regular_file(file, error)) {
      if (reveal) desktop_.reveal(file, Desktop::OnFailure::tell);
      else desktop_.openFile(file);
    }
  }
  reply.resolve(true);
}

}  // namespace pagelark
