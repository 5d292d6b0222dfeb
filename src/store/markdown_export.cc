/*
 * Turns an export payload into chapters, renders them as Markdown and packs the text with its
 * images into a zip. exportMarkdown runs the whole path: it checks the payload and the images
 * before it writes anything, builds a folder in a scratch directory, zips it, and renames the
 * archive onto the destination. Both scratch items are removed on every return.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/files.h"
#include "base/url.h"
#include "base/uuid.h"
#include "base/whitespace.h"
#include "store/app_store.h"

extern char** environ;

namespace pagelark {
namespace {

using Path = AppStore::Path;

// Reached only through the markdown overload that takes ready chapters, since exportChapters
// refuses a payload without a text title.
constexpr std::string_view fallbackTitle = "Pagelark";
constexpr std::string_view fallbackFileBase = "pagelark";

// An optional chapter text: only a text counts, any other value is absent.
std::optional<std::string> optionalText(const Json& chapter, const char* key) {
  auto it = chapter.find(key);
  if (it == chapter.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Removes a scratch file or folder when the operation that made it ends,
// whatever the outcome.
class ScratchItem {
 public:
  explicit ScratchItem(Path path) : path_(std::move(path)) {}
  ~ScratchItem() { files::removeAllQuietly(path_); }
  // A copy would remove the same path a second time, and the first removal could come while the
  // other owner still uses it.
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child changes directory, so names in the archive start at the base folder and this
  // process stays where it is.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::string program = "/usr/bin/zip";
  std::string recurse = "-r", quiet = "-q", target = archive.string(), endOfOptions = "--", name = base;
  // The pointers lead into the strings above, which must stay alive and unchanged until the spawn
  // returns. No shell is involved, so spaces and quotes in a path need no escaping.
  std::vector<char*> argv = {program.data(), recurse.data(), quiet.data(), target.data()};
  // A base name such as "-notes" is a valid name, not an option.
  if (name.starts_with("-")) argv.push_back(endOfOptions.data());
  argv.push_back(name.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (started != 0) return posixError(started);
  int status = 0;
  // A signal can interrupt the wait; trying again keeps the child from being left unreaped and its
  // result from being lost.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return posixError(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fileError(FileError::writeUnknown);
  return {};
}

}  // namespace

// One malformed chapter rejects the whole payload, while an empty chapter list passes and gives no
// chapters.
Result<std::vector<Chapter>> AppStore::exportChapters(const Json& payload) {
  if (!payload.is_object()) return makeError(StoreError::invalidExport);
  auto title = payload.find("title");
  auto list = payload.find("chapters");
  if (title == payload.end() || !title->is_string() || list == payload.end() || !list->is_array()) {
    return makeError(StoreError::invalidExport);
  }
  std::vector<Chapter> chapters;
  chapters.reserve(list->size());
  for (const Json& item : *list) {
    if (!item.is_object() || item.empty()) return makeError(StoreError::invalidExport);
    Chapter chapter;
    // These three must be present as texts, though an empty text passes. The optional ones below
    // are more lenient: an "image" of 5 counts as no image, but an "md" of 5 fails the export.
    for (auto [key, field] : {std::pair{"id", &chapter.id}, std::pair{"html", &chapter.html},
                              std::pair{"md", &chapter.md}}) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return makeError(StoreError::invalidExport);
      *field = it->get<std::string>();
    }
    chapter.image = optionalText(item, "image");
    chapter.url = optionalText(item, "url");
    chapter.pageTitle = optionalText(item, "pageTitle");
    chapters.push_back(std::move(chapter));
  }
  return chapters;
}

// Never fails: a missing or unsuitable name gives the fallback. With no dot or slash allowed, the
// result is always a single folder name, so "../x" becomes "pagelark".
std::string AppStore::safeFileBase(const Json& payload) {
  if (!payload.is_object()) return std::string(fallbackFileBase);
  auto it = payload.find("fileBase");
  if (it == payload.end() || !it->is_string()) return std::string(fallbackFileBase);
  const std::string& base = it->get_ref<const std::string&>();
  if (base.empty() || base.size() > 100) return std::string(fallbackFileBase);
  for (char c : base) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return std::string(fallbackFileBase);
  }
  return base;
}

Result<std::string> AppStore::markdown(const Json& payload) {
  Result<std::vector<Chapter>> chapters = exportChapters(payload);
  if (!chapters) return chapters.error();
  return markdown(payload, *chapters);
}

std::string AppStore::markdown(const Json& payload, const std::vector<Chapter>& chapters) {
  std::string title(fallbackTitle);
  if (payload.is_object()) {
    auto it = payload.find("title");
    if (it != payload.end() && it->is_string()) title = it->get<std::string>();
  }
  // The lines are joined with newlines at the end, so the last empty one gives the final line
  // break. Title "A" and one chapter "x" without an image give "# A\n\nx\n\n---\n".
  std::vector<std::string> lines = {"# " + title, ""};
  int images = 0;
  for (const Chapter& chapter : chapters) {
    std::string_view text = trimWhitespace(chapter.md);
    if (!text.empty()) {
      lines.emplace_back(text);
      // Without this empty line, Markdown would read the "---" below as an underline that makes
      // the text a heading.
      lines.emplace_back();
    }
    if (chapter.image) {
      // Counts images, not chapters: a chapter without one does not use up a number.
      ++images;
      lines.push_back("![Screenshot " + std::to_string(images) + "](images/" + *chapter.image + ")");
      lines.emplace_back();
      if (chapter.url) {
        // An address that does not parse or has another scheme is left out without failing the
        // export.
        if (std::optional<ParsedURL> url = parseURL(*chapter.url);
            url && (url->scheme == "http" || url->scheme == "https")) {
          lines.push_back("Bron: <" + url->text + ">");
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

Status AppStore::exportMarkdown(const Json& payload, const Path& destination) const {
  Result<std::vector<Chapter>> chapters = exportChapters(payload);
  if (!chapters) return chapters.error();
  Result<std::vector<std::string>> names = validateImages(*chapters);
  if (!names) return names.error();

  ScratchItem work(files::tempDir() / ("pagelark-" + newUUID()));
  std::string base = safeFileBase(payload);
  // The extra level under the scratch folder becomes the one top folder that unpacking the archive
  // gives.
  Path folder = work.path() / base;
  if (Status made = files::createDirectories(folder / "images"); !made) return made;
  for (const std::string& name : *names) {
    std::optional<Path> image = imageURL(name);
    if (!image) return makeError(StoreError::missingImage);
    // The file keeps its name, because the Markdown links to it as "images/" plus that name.
    if (Status copied = files::copyRecursive(*image, folder / "images" / name); !copied) return copied;
  }
  if (Status written = files::writeFileAtomic(folder / "notes.md", markdown(payload, *chapters)); !written) {
    return written;
  }

  // zip runs in the work folder, so it is given an absolute archive path.
  std::error_code ec;
  Path target = std::filesystem::absolute(destination, ec);
  if (ec) return posixError(ec.value());
  // Made beside the destination because a rename cannot cross file systems, and the temporary
  // folder may be on another one.
  ScratchItem archive(target.parent_path() / (".pagelark-" + newUUID() + ".zip"));
  if (Status zipped = runZip(work.path(), archive.path(), base); !zipped) return zipped;
  // One rename replaces an existing file or puts the archive in place, so a
  // reader finds the old file or the new one, never a part of either.
  if (::rename(archive.path().c_str(), target.c_str()) != 0) return posixError(errno);
  // The archive has left its scratch name by now, so the cleanup on return does not touch the
  // finished file.
  return {};
}

}  // namespace pagelark
