/*
 * Wraps the file system calls so that failures come back as errors with user texts instead of
 * exceptions. Whole-file replacement goes through writeFileAtomicWith(), which fills a temporary
 * file, syncs it, renames it over the target and syncs the folder; sweepTemporaryFiles() clears up
 * what an interrupted write left. Checks of what lies at a path mostly use lstat, so a symbolic
 * link is seen as itself and not as its target.
 */
#include "base/files.h"

#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "base/texts.h"
#include "base/uuid.h"

namespace pagelark::files {
namespace {

// Treats the value as an errno, which is what std::filesystem reports on POSIX systems.
Error fromCode(const std::error_code& ec) { return posixError(ec.value()); }

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Leaves errno as write() set it, because the callers read it next.
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

Status fsyncFolder(const Path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return posixError(errno);
  int rc = ::fsync(fd);
  // Saved at once, since close() may change errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && err != EINVAL && err != EROFS) return posixError(err);
  return {};
}

}  // namespace

Result<std::string> readFile(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return posixError(errno);
  // The file is read straight into the string at the size it has now; only
  // what lies beyond that size (a file that grows meanwhile, or one without
  // a size) passes through the spill buffer.
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.resize(size_t(st.st_size));
  }
  size_t size = 0;
  char spill[1 << 16];
  for (;;) {
    // A 100-byte file fills the string first; the next read then goes to the spill buffer and
    // returns 0, which ends the loop. If 10 bytes were added meanwhile, they are appended, and
    // size and string both stand at 110.
    bool direct = size < bytes.size();
    char* into = direct ? bytes.data() + size : spill;
    size_t room = direct ? bytes.size() - size : sizeof spill;
    ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return posixError(err);
    }
    if (n == 0) break;
    if (!direct) bytes.append(spill, size_t(n));
    size += size_t(n);
  }
  ::close(fd);
  // Cuts off the unused tail when the file turned out shorter than fstat said.
  bytes.resize(size);
  return bytes;
}

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  // The change time also catches a rewrite that kept the size and put the modification time back.
  return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
         sameTime(a.changed, b.changed);
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), st.st_mtim,
                      st.st_ctim};
}

std::optional<FileIdentity> identityOf(const Path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identityOf(st);
}

bool isInside(const Path& folder, const Path& root) {
  std::error_code ec;
  // Resolves links and ".." in the part that exists, so the folder itself need not exist yet.
  Path a = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  Path b = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec);
  // Compares whole components, so "/data/ab" is not inside "/data/a". A folder counts as inside
  // itself.
  auto [rootEnd, folderAt] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  // A root written with a trailing slash can end in an empty component, which need not match
  // anything.
  return rootEnd == b.end() || (std::next(rootEnd) == b.end() && rootEnd->empty());
}

void sweepTemporaryFiles(const Path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Has to match the names writeFileAtomicWith() makes. A write still running in this folder
    // would lose its temporary file and fail at the rename.
    if (name.starts_with(".pagelark-") && name.ends_with(".tmp") && it->is_regular_file(ec)) {
      ::unlink(it->path().c_str());
    }
  }
}

Status writeFileAtomicWith(const Path& path, unsigned mode, const std::function<Status(int fd)>& fill) {
  Path folder = path.parent_path();
  // A bare file name has no parent part; the current folder is meant.
  if (folder.empty()) folder = ".";
  // Lies beside the target because rename() cannot cross file systems.
  Path temp = folder / (".pagelark-" + newUUID() + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return posixError(errno);
  // Only for failures while the descriptor is open; the later branches remove the file themselves.
  auto fail = [&](Error error) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (Status filled = fill(fd); !filled) return fail(filled.error());
  // The contents must reach the disk before the rename, or a crash could leave the target name on
  // an incomplete file.
  if (::fsync(fd) != 0) return fail(posixError(errno));
  // A descriptor is not closed a second time after a failed close(), so fail() is not used here.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return posixError(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return posixError(err);
  }
  // An error from here means the new contents are already in place, but may not survive a crash.
  return fsyncFolder(folder);
}

Status writeFileAtomic(const Path& path, std::string_view bytes, unsigned mode) {
  return writeFileAtomicWith(path, mode, [bytes](int fd) -> Status {
    if (!writeAll(fd, bytes)) return posixError(errno);
    return {};
  });
}

// Truncates the file in place, so a failure midway leaves it partly written; the mode matters only
// when the file is created.
Status writeFile(const Path& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return posixError(errno);
  if (!writeAll(fd, bytes)) {
    int err = errno;
    ::close(fd);
    return posixError(err);
  }
  if (::close(fd) != 0) return posixError(errno);
  return {};
}

bool exists(const Path& path) {
  struct stat st {};
  // A dangling link counts as existing too.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isRealFolder(const Path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void dropLink(const Path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
}

Status createDirectories(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fromCode(ec);
  // Follows links, so a link to a folder is accepted.
  if (!std::filesystem::is_directory(path, ec)) return posixError(ENOTDIR);
  return {};
}

Status copyRecursive(const Path& from, const Path& to) {
  std::error_code ec;
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
  if (ec) return fromCode(ec);
  return {};
}

Status moveItem(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Only a move between file systems falls back to copying; any other failure is final.
  if (errno != EXDEV) return posixError(errno);
  if (Status copied = copyRecursive(from, to); !copied) {
    removeAllQuietly(to);
    return copied;
  }
  // The source goes only after a complete copy. A failure to remove it is not reported.
  removeAllQuietly(from);
  return {};
}

Status removeFile(const Path& path) {
  // Also removes an empty folder; one with contents fails.
  if (::remove(path.c_str()) != 0) return posixError(errno);
  return {};
}

void removeAllQuietly(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Result<Path> makeScratchFolder(const Path& parent, std::string_view prefix) {
  Path folder = parent / (std::string(prefix) + newUUID());
  // Makes one level only, so the parent must exist; 0700 keeps other users out.
  if (::mkdir(folder.c_str(), 0700) != 0) return posixError(errno);
  return folder;
}

Path tempDir() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (dir && *dir) return dir;
  return "/tmp";
}

std::string extensionOf(std::string_view name) {
  // Only the last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty string.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Independent of the locale; bytes of non-ASCII letters stay as they are.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

}  // namespace pagelark::files
