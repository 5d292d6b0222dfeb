// Any address through the image scheme's name rule and on to the store:
// whatever it serves is a file directly inside the images folder, under a
// name the store's rule accepts, and never through a link.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/image_scheme.h"
#include "base/files.h"
#include "fuzz_store.h"

namespace {

// A store with one image, a file beside its images folder and a link to it.
std::shared_ptr<pagelark::AppStore> openStore() {
  auto store = openFuzzStore();
  const auto& images = store->imagesFolder();
  if (!pagelark::files::writeFile(images / "shot-a.png", "A")) std::abort();
  if (!pagelark::files::writeFile(images.parent_path() / "outside.png", "OUTSIDE")) std::abort();
  std::error_code ec;
  std::filesystem::create_symlink(images.parent_path() / "outside.png", images / "shot-link.png", ec);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<pagelark::AppStore> store = openStore();
  static pagelark::ImageScheme scheme(store);
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> name = pagelark::ImageScheme::imageName(uri);
  auto served = scheme.serve(uri);
  if (!served) return 0;
  // Only the one real file can be served, and only under its own name.
  if (!name || *name != "shot-a.png") std::abort();
  if (served->bytes != "A" || served->mimeType != "image/png") std::abort();
  return 0;
}
