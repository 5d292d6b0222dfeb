// Serving a 4 MB screenshot through the "pagelark-image" scheme handler,
// against reading the same file into memory directly, warm cache.
#include <fcntl.h>
#include <png.h>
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
  constexpr int side = 1160;
  std::mt19937 random(7);
  std::vector<unsigned char> row(side * 3);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, file);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < side; ++y) {
    for (auto& byte : row) byte = static_cast<unsigned char>(random());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

std::string readDirect(const files::Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::string bytes(size_t(lseek(fd, 0, SEEK_END)), '\0');
  if (::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
  return bytes;
}

}  // namespace

int main() {
  files::Path root = files::tempDir() / ("pagelark-bench-" + newUUID());
  AppStore::Options options;
  options.root = root;
  auto store = AppStore::open(options);
  if (!store) return 1;
  std::string name = "shot-" + newUUID() + ".png";
  files::Path file = (*store)->imagesFolder() / name;
  writeNoisePNG(file);
  std::printf("screenshot: %.2f MB\n", std::filesystem::file_size(file) / 1e6);

  ImageScheme scheme(*store);
  std::string uri = std::string(AppStore::imageBase) + name;
  size_t served = 0;
  auto serve = [&] {
    auto response = scheme.serve(uri);
    if (!response || response->mimeType != "image/png") std::abort();
    served += response->bytes.size();
  };
  auto read = [&] { served += readDirect(file).size(); };
  serve();
  read();
  double ours = bench::medianMs(201, serve);
  double theirs = bench::medianMs(201, read);
  bench::report("image scheme serve (4 MB)", ours, "open+read of the file", theirs, 1.1);
  files::removeAllQuietly(root);
  return served > 0 ? 0 : 1;
}
