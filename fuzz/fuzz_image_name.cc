// No name the image name rule accepts ever resolves outside the images
// folder.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fuzz_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<pagelark::AppStore> store = openFuzzStore();
  std::string_view name(reinterpret_cast<const char*>(data), size);
  auto url = store->imageURL(name);
  if (!url) return 0;
  if (url->parent_path() != store->imagesFolder()) std::abort();
  if (url->filename() != std::string(name)) std::abort();
  if (name == "." || name == "..") std::abort();
  return 0;
}
