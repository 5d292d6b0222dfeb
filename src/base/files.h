#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pagelark::files {

using Path = std::filesystem::path;

Result<std::string> readFile(const Path& path);

// Replaces `path` with `bytes` so that a reader, or the next start after a
// crash or power loss, finds either the old file or the new one, never a
// partial or empty one: a hidden temporary file in the same folder is
// written, flushed and fsynced, renamed over the target, and the folder is
// fsynced. On failure the temporary file is removed and the target is
// untouched.
Status writeFileAtomic(const Path& path, std::string_view bytes);

// A plain, non-atomic write that creates or truncates `path`.
Status writeFile(const Path& path, std::string_view bytes);

// True when anything (file, folder, link, even a dangling one) is at `path`.
bool exists(const Path& path);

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
