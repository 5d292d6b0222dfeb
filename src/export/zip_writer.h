#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pagelark {

// One zip archive being written by libarchive: notes.md is deflated, the
// pictures (PNG and JPEG, compressed already) are stored as they are,
// which is what makes the export about as fast as copying them.
class ZipWriter {
 public:
  ZipWriter() : archive_(archive_write_new()) {}
  ~ZipWriter() {
    if (archive_) archive_write_free(archive_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes to `fd`, which stays open.
  Status openDescriptor(int fd) {
    if (Status set = setUp(); !set) return set;
    return check(archive_write_open_fd(archive_, fd));
  }

  Status folder(const std::string& path) { return header(path, AE_IFDIR, 0755, 0); }

  Status file(const std::string& path, std::string_view bytes, bool compress) {
    // Options may only be set before the archive is opened; these two may
    // be called between entries.
    if (Status set = check(compress ? archive_write_zip_set_compression_deflate(archive_)
                                    : archive_write_zip_set_compression_store(archive_));
        !set) {
      return set;
    }
    if (Status written = header(path, AE_IFREG, 0644, bytes.size()); !written) return written;
    while (!bytes.empty()) {
      la_ssize_t n = archive_write_data(archive_, bytes.data(), bytes.size());
      if (n <= 0) return failure();
      bytes.remove_prefix(std::size_t(n));
    }
    return {};
  }

  // Writes the central directory; the archive is complete after this.
  Status close() { return check(archive_write_close(archive_)); }

 private:
  Status setUp() {
    if (!archive_) return fileError(FileError::writeUnknown);
    if (Status zip = check(archive_write_set_format_zip(archive_)); !zip) return zip;
    // Whole blocks of 64 KiB, but no padding after the end of the archive.
    archive_write_set_bytes_per_block(archive_, 64 * 1024);
    archive_write_set_bytes_in_last_block(archive_, 1);
    return {};
  }

  Status header(const std::string& path, unsigned type, unsigned mode, std::size_t size) {
    archive_entry* entry = archive_entry_new();
    if (!entry) return fileError(FileError::writeUnknown);
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_mtime(entry, now_, 0);
    if (type == AE_IFREG) archive_entry_set_size(entry, la_int64_t(size));
    int rc = archive_write_header(archive_, entry);
    archive_entry_free(entry);
    return check(rc);
  }

  Status check(int rc) {
    if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return {};
    return failure();
  }

  Status failure() {
    int err = archive_errno(archive_);
    return err > 0 ? posixError(err) : fileError(FileError::writeUnknown);
  }

  struct archive* archive_;
  std::time_t now_ = std::time(nullptr);
};

}  // namespace pagelark
