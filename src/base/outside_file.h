#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/files.h"

// The one way to open a file that outside input named or put in our way: a
// screenshot in the watched folder, an image name from the page, a file a
// link may have been put in place of. It never follows a link in the last
// component, never blocks on a FIFO or a device, accepts regular files only
// and reads no more than the caller's cap (plus one byte, to see a file
// that grew past it).
namespace pagelark::files {

// Caps that fit their uses.
inline constexpr std::size_t maxImageBytes = std::size_t(200) << 20;     // a screenshot or a pasted image
inline constexpr std::size_t maxDocumentBytes = std::size_t(256) << 20;  // "doc.json"
inline constexpr std::size_t maxSettingsBytes = std::size_t(1) << 20;    // "settings.json" and config files

// An open descriptor of a regular file and its status, taken from that
// descriptor (never from the path, which may name something else by now).
class OpenFile {
 public:
  OpenFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), status_(other.status_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int descriptor() const { return fd_; }
  const struct stat& status() const { return status_; }

 private:
  int fd_;
  struct stat status_;
};

// The bytes of a file and the status of the descriptor they were read from
// (device, inode, size and times of exactly what was read).
struct FileBytes {
  std::string bytes;
  struct stat status {};
};

// Opens `name`, a single path component, inside `folder` for reading. A
// link is refused (ELOOP), as are folders (EISDIR), FIFOs, sockets and
// devices (EINVAL) and a name with a "/" (EINVAL); the open never waits on a
// FIFO. Other failures are the system's error.
Result<OpenFile> openRegular(const Path& folder, std::string_view name);

// Reads the whole file `name` in `folder` as openRegular opens it. A file
// larger than `cap` is refused (EFBIG) before anything is read, and so is one
// that grows past `cap` while it is read; memory that cannot be had is
// ENOMEM, never a crash. The status returned is that of exactly the bytes
// returned: a file that changes while it is read (its identity before and
// after differs) is read again, up to three times, and then refused with
// texts::fileChanged.
Result<FileBytes> readRegular(const Path& folder, std::string_view name, std::size_t cap);

// The same for a full path: its folder, then its last component.
Result<FileBytes> readRegular(const Path& path, std::size_t cap);

}  // namespace pagelark::files
