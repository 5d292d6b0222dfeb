// No name the image name rule accepts ever resolves outside the images
// folder.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/files.h"
#include "base/uuid.h"
#include "store/app_store.h"

namespace {

std::shared_ptr<pagelark::AppStore> openStore() {
  pagelark::AppStore::Options options;
  options.root = pagelark::files::tempDir() / ("pagelark-fuzz-" + pagelark::newUUID());
  auto store = pagelark::AppStore::open(options);
  if (!store) std::abort();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<pagelark::AppStore> store = openStore();
  std::string_view name(reinterpret_cast<const char*>(data), size);
  auto url = store->imageURL(name);
  if (!url) return 0;
  if (url->parent_path() != store->imagesFolder()) std::abort();
  if (url->filename() != std::string(name)) std::abort();
  if (name == "." || name == "..") std::abort();
  return 0;
}
