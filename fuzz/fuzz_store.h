#pragma once

#include <cstdlib>
#include <memory>

#include "base/files.h"
#include "base/uuid.h"
#include "store/app_store.h"

// A fresh data folder under the temporary folder for a fuzz target; a
// store that cannot open ends the run.
inline std::shared_ptr<pagelark::AppStore> openFuzzStore() {
  pagelark::AppStore::Options options;
  options.root = pagelark::files::tempDir() / ("pagelark-fuzz-" + pagelark::newUUID());
  auto store = pagelark::AppStore::open(options);
  if (!store) std::abort();
  return *store;
}
