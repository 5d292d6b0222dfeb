// Serving a 4 MB screenshot through the "pagelark-image" scheme handler,
// against reading the same file into memory directly, warm cache.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/image_scheme.h"
#include "base/files.h"
#include "base/uuid.h"
#include "bench_util.h"

using namespace pagelark;

namespace {

// A PNG of random pixels, which does not compress: about 4 MB.
void writeNoisePNG(const files::Path& path) {
  // 1160 x 1160 pixels of 3 bytes are 4,036,800 bytes, and noise keeps nearly that size as a PNG.
  constexpr int side = 1160;
  std::mt19937 random(7);
  bench::writePNG(path, side, side, [&](int, std::vector<unsigned char>& row) {
    for (auto& byte : row) byte = static_cast<unsigned char>(random());
  });
}

std::string readDirect(const files::Path& path) {
  // Seeking to the end yields the size and moves the file position, which does not matter because
  // pread reads from offset 0. A short read aborts.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::string bytes(size_t(lseek(fd, 0, SEEK_END)), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
  return bytes;
}

}  // namespace

int main() {
  files::Path root;
  std::shared_ptr<AppStore> store = bench::openTemporaryStore(root);
  std::string name = "shot-" + newUUID() + ".png";
  files::Path file = store->imagesFolder() / name;
  writeNoisePNG(file);
  std::printf("screenshot: %.2f MB\n", std::filesystem::file_size(file) / 1e6);

  ImageScheme scheme(store);
  std::string uri = std::string(AppStore::imageBase) + name;
  size_t served = 0;
  // A refused or wrongly typed answer aborts, so a quick failure cannot pass for a quick result.
  auto serve = [&] {
    auto response = scheme.serve(uri);
    if (!response || response->mimeType != "image/png") std::abort();
    served += response->bytes.size();
  };
  auto read = [&] { served += readDirect(file).size(); };
  // One unmeasured call of each fills the caches before timing starts.
  serve();
  read();
  // An odd number of runs has a true middle, here index 100 of the sorted times.
  double ours = bench::medianMs(201, serve);
  double theirs = bench::medianMs(201, read);
  bench::report("image scheme serve (4 MB)", ours, "open+read of the file", theirs, 1.1);
  files::removeAllQuietly(root);
  // Using the byte total here keeps the measured reads from being unused work.
  return served > 0 ? 0 : 1;
}
