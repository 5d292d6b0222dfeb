#pragma once

#include <functional>

#include "base/error.h"
#include "base/files.h"

namespace pagelark::files {

// Writes the file at `path` as writeFileAtomic does (a hidden temporary file
// beside it, fsync, rename, fsync of the folder), except that `fill` writes
// the contents straight into the temporary file's descriptor, so that a
// large result never has to be held in memory first. When `fill` fails, the
// temporary file is removed and `path` is left as it was.
Status writeFileAtomicWith(const Path& path, unsigned mode, const std::function<Status(int fd)>& fill);

}  // namespace pagelark::files
