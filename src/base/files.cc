#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/uuid.h"

namespace pagelark::files {
namespace {

Error fromCode(const std::error_code& ec) { return posixError(ec.value()); }

// Writes all of `bytes` to `fd`, retrying short writes and EINTR.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  bytes.resize(size);
  return bytes;
}

Status writeFileAtomic(const Path& path, std::string_view bytes) {
  Path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  Path temp = folder / (".pagelark-" + newUUID() + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return posixError(errno);
  auto fail = [&](int err) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return posixError(err);
  };
  if (!writeAll(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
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
  return fsyncFolder(folder);
}

Status writeFile(const Path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
  return ::lstat(path.c_str(), &st) == 0;
}

Status createDirectories(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fromCode(ec);
  if (!std::filesystem::is_directory(path, ec)) return posixError(ENOTDIR);
  return {};
}

Status copyRecursive(const Path& from, const Path& to) {
  std::error_code ec;
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks,
                        ec);
  if (ec) return fromCode(ec);
  return {};
}

Status moveItem(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return posixError(errno);
  if (Status copied = copyRecursive(from, to); !copied) {
    removeAllQuietly(to);
    return copied;
  }
  removeAllQuietly(from);
  return {};
}

Status removeFile(const Path& path) {
  if (::remove(path.c_str()) != 0) return posixError(errno);
  return {};
}

void removeAllQuietly(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Path tempDir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

}  // namespace pagelark::files
