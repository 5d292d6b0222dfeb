#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pagelark::files {

using Path = std::filesystem::path;

// Reads a file of our own, following links. A file that outside input
// named or may have put in place goes through readRegular (outside_file.h).
Result<std::string> readFile(const Path& path);

// Which file a descriptor or path named, and in which state: two readings
// are the same file, unchanged, only when all five agree. The change time
// catches a rewrite that restored the size and the modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  timespec modified{};
  timespec changed{};

  friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

// The identity of what `path` names now, without following a final link;
// nothing when it cannot be read or is not a regular file.
std::optional<FileIdentity> identityOf(const Path& path);

// The identity in a status taken from a descriptor.
FileIdentity identityOf(const struct stat& status);

// True when `folder` is `root` or lies anywhere below it, links and ".."
// resolved as far as the folders exist.
bool isInside(const Path& folder, const Path& root);

// Removes the temporary files of interrupted atomic writes
// (".pagelark-*.tmp") directly inside `folder`; errors are ignored.
void sweepTemporaryFiles(const Path& folder);
// File modes: what the data folder holds is for the user alone; a file the
// user asked for elsewhere (an export) gets the usual mode under the umask.
inline constexpr unsigned privateFileMode = 0600;
inline constexpr unsigned sharedFileMode = 0666;

// Replaces `path` with `bytes` so that a reader, or the next start after a
// crash or power loss, finds either the old file or the new one, never a
// partial or empty one: a hidden temporary file in the same folder is
// written, flushed and fsynced, renamed over the target, and the folder is
// fsynced. On failure the temporary file is removed and the target is
// untouched. The new file gets `mode` (before the umask).
Status writeFileAtomic(const Path& path, std::string_view bytes, unsigned mode = privateFileMode);

// A plain, non-atomic write that creates or truncates `path` (a new file
// gets `mode` before the umask).
Status writeFile(const Path& path, std::string_view bytes, unsigned mode = privateFileMode);

// Makes a new scratch folder `prefix` + UUID in `parent`, for this user
// alone (0700), failing rather than using anything that is there already:
// what mkdtemp does, with our own names.
Result<Path> makeScratchFolder(const Path& parent, std::string_view prefix);

// True when anything (file, folder, link, even a dangling one) is at `path`.
bool exists(const Path& path);

// True when `path` is a folder itself, not a link to one.
bool isRealFolder(const Path& path);

// Removes `path` when it is a symbolic link (the link only, never what it
// points at): a folder of the data folder that is a link would make reads
// and writes land elsewhere. Anything else is left as it is.
void dropLink(const Path& path);

// Creates the folder with every missing parent; an existing folder is fine.
Status createDirectories(const Path& path);

// Copies a file or a folder with everything in it; `to` must not exist.
Status copyRecursive(const Path& from, const Path& to);

// Moves a file or folder; falls back to copy and remove across file systems.
Status moveItem(const Path& from, const Path& to);

// Removes a file or an empty folder.
Status removeFile(const Path& path);

// Removes a file or a folder with everything in it, ignoring every error.
void removeAllQuietly(const Path& path);

// The system temporary folder ($TMPDIR, else /tmp).
Path tempDir();

// The last path component's extension: the text after its last ".", or ""
// when it has none.
std::string extensionOf(std::string_view name);

// ASCII lower-casing; non-ASCII bytes are left as they are.
std::string asciiLower(std::string_view text);

}  // namespace pagelark::files
