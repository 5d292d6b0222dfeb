#include "base/capped_read.h"

#include "base/outside_file.h"

namespace pagelark::files {

// The one opener's rules (no link, no FIFO or device, regular files only,
// at most the cap); only the bytes are wanted here.
Result<std::string> readFileCapped(const Path& path, size_t maxBytes) {
  Result<FileBytes> read = readRegular(path, maxBytes);
  if (!read) return read.error();
  return std::move(read->bytes);
}

}  // namespace pagelark::files
