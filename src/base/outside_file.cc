#include "base/outside_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "base/texts.h"

namespace pagelark::files {

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile> openRegular(const Path& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return posixError(EINVAL);
  }
  const Path where = folder.empty() ? Path(".") : folder;
  int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return posixError(errno);
  // O_NONBLOCK keeps a FIFO from holding the open until a writer comes;
  // O_NOCTTY keeps a terminal from becoming ours.
  int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int openError = errno;
  ::close(dir);
  if (fd < 0) return posixError(openError);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    int err = errno;
    ::close(fd);
    return posixError(err);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return posixError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  // A regular file's reads do not block anyway; clearing the flag keeps it
  // from surprising whoever uses the descriptor.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return OpenFile(fd, status);
}

namespace {

// One pass over the whole file from its start. Cut short at cap + 1 bytes.
Result<std::string> readFromStart(int fd, std::size_t expected, std::size_t cap) {
  std::string bytes;
  try {
    // One byte beyond the size is asked for, so that a file that grew since
    // the fstat is noticed; the buffer grows further, up to cap + 1, only
    // while bytes keep coming.
    bytes.resize(expected + 1);
    std::size_t size = 0;
    for (;;) {
      if (size == bytes.size()) bytes.resize(std::min(cap + 1, std::max<std::size_t>(size * 2, 4096)));
      ssize_t n = ::pread(fd, bytes.data() + size, bytes.size() - size, off_t(size));
      if (n < 0) {
        if (errno == EINTR) continue;
        return posixError(errno);
      }
      if (n == 0) break;
      size += std::size_t(n);
      if (size > cap) return posixError(EFBIG);
    }
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return posixError(ENOMEM);
  } catch (const std::length_error&) {
    return posixError(ENOMEM);
  }
  return bytes;
}

}  // namespace

Result<FileBytes> readRegular(const Path& folder, std::string_view name, std::size_t cap) {
  Result<OpenFile> file = openRegular(folder, name);
  if (!file) return file.error();
  struct stat before = file->status();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (before.st_size < 0 || std::uint64_t(before.st_size) > cap) return posixError(EFBIG);
    Result<std::string> bytes = readFromStart(file->descriptor(), std::size_t(before.st_size), cap);
    if (!bytes) return bytes.error();
    struct stat after {};
    if (::fstat(file->descriptor(), &after) != 0) return posixError(errno);
    if (identityOf(after) == identityOf(before) && bytes->size() == std::size_t(before.st_size)) {
      return FileBytes{std::move(*bytes), before};
    }
    before = after;
  }
  return Error(ErrorDomain::file, int(FileError::corruptFile), std::string(texts::fileChanged));
}

Result<FileBytes> readRegular(const Path& path, std::size_t cap) {
  return readRegular(path.parent_path(), path.filename().string(), cap);
}

}  // namespace pagelark::files
