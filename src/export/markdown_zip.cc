#include "export/markdown_zip.h"

#include <set>
#include <vector>

#include "base/files.h"
#include "base/outside_file.h"
#include "base/process.h"
#include "base/texts.h"
#include "base/url.h"
#include "base/whitespace.h"
#include "export/web_addresses.h"

namespace pagelark::MarkdownZip {
namespace {

using Path = std::filesystem::path;

// Removes a scratch file or folder when the operation that made it ends,
// whatever the outcome.
class ScratchItem {
 public:
  explicit ScratchItem(Path path) : path_(std::move(path)) {}
  ~ScratchItem() { files::removeAllQuietly(path_); }
  ScratchItem(const ScratchItem&) = delete;
  ScratchItem& operator=(const ScratchItem&) = delete;
  const Path& path() const { return path_; }

 private:
  Path path_;
};

// Runs "/usr/bin/zip -r -q ARCHIVE BASE" in `folder` and waits for it. Its
// output goes to standard error: standard output may carry the program's
// own protocol (the headless driver), and zip reports its errors there.
Status runZip(const Path& folder, const Path& archive, const std::string& base) {
  // The base goes in as "./BASE": zip takes "-" for its standard input and
  // "-notes" for options, even after "--", and stores "./-" as "-".
  std::vector<std::string> arguments = {"-r", "-q", archive.string(), "./" + base};
  process::Options options;
  options.workingDirectory = folder;
  options.output = process::Options::Output::toStandardError;
  options.keepStandardError = true;
  Result<process::Outcome> outcome = process::run("/usr/bin/zip", arguments, options);
  if (!outcome) return outcome.error();
  if (!outcome->succeeded()) return fileError(FileError::writeUnknown);
  return {};
}

}  // namespace

std::string notes(const ExportRequest& request) {
  std::vector<std::string> lines = {"# " + request.title, ""};
  int images = 0;
  for (const Chapter& chapter : request.chapters) {
    std::string_view text = trimWhitespace(chapter.md);
    if (!text.empty()) {
      // Addresses typed as plain text are links here as in the window.
      lines.push_back(webaddress::linkInMarkdown(text));
      lines.emplace_back();
    }
    if (chapter.image) {
      ++images;
      lines.push_back("![Screenshot " + std::to_string(images) + "](images/" + *chapter.image + ")");
      lines.emplace_back();
      if (chapter.url) {
        if (std::optional<ParsedURL> url = parseURL(*chapter.url);
            url && (url->scheme == "http" || url->scheme == "https")) {
          lines.push_back(std::string(texts::sourceLabel) + ": <" + url->text + ">");
          lines.emplace_back();
        }
      }
    }
    lines.emplace_back("---");
    lines.emplace_back();
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

Result<std::string> make(const ExportRequest& request, const ImageLookup& images) {
  std::set<std::string> names;
  for (const Chapter& chapter : request.chapters) {
    if (chapter.image) names.insert(*chapter.image);
  }
  Result<Path> scratch = files::makeScratchFolder(files::tempDir(), "pagelark-");
  if (!scratch) return scratch.error();
  ScratchItem work(*scratch);
  Path folder = work.path() / request.fileBase;
  if (Status made = files::createDirectories(folder / "images"); !made) return made.error();
  for (const std::string& name : names) {
    std::optional<Path> image = images(name);
    if (!image) return makeError(StoreError::missingImage);
    // Copied by its bytes, never as a link or what a link points at.
    Result<files::FileBytes> read = files::readRegular(*image, files::maxImageBytes);
    if (!read) return makeError(StoreError::missingImage);
    // The archive keeps each file's mode: what is unpacked gets the usual one.
    if (Status copied = files::writeFile(folder / "images" / name, read->bytes, files::sharedFileMode); !copied) {
      return copied.error();
    }
  }
  if (Status written = files::writeFileAtomic(folder / "notes.md", notes(request), files::sharedFileMode); !written) {
    return written.error();
  }
  Path archive = work.path() / "archive.zip";
  if (Status zipped = runZip(work.path(), archive, request.fileBase); !zipped) return zipped.error();
  return files::readFile(archive);
}

}  // namespace pagelark::MarkdownZip
