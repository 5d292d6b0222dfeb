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
  auto file = store->imageFile(name);
  if (!file) return 0;
  if (file->parent_path() != store->imagesFolder()) std::abort();
  if (file->filename() != std::string(name)) std::abort();
  if (name == "." || name == "..") std::abort();
  return 0;
}
