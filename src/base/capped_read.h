#pragma once

#include <cstddef>
#include <string>

#include "base/files.h"

namespace pagelark::files {

// Reads a regular file of at most `maxBytes` bytes without following a
// symbolic link in its last component: readRegular (outside_file.h), the
// one opener, for callers that want only the bytes. For files whose content
// comes from outside the program or may have been damaged: a link, a
// folder, a FIFO, a socket, a device or a file larger than the cap is
// refused with the system's error (ELOOP, EISDIR, EINVAL or ENXIO, EFBIG)
// and its bytes are never read.
Result<std::string> readFileCapped(const Path& path, size_t maxBytes);

}  // namespace pagelark::files
