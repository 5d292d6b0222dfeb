#pragma once

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "store/app_store.h"

namespace pagelark::bench {

// The median wall time of `runs` calls of `fn`, in milliseconds.
inline double medianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One result line: the measured case, its reference, the ratio and the goal.
inline void report(const std::string& name, double ours, const std::string& reference, double theirs,
                   double target) {
  double ratio = ours / theirs;
  std::printf("%-34s %9.2f ms   %-28s %9.2f ms   ratio %.2f (target <= %.2f)%s\n", name.c_str(), ours,
              reference.c_str(), theirs, ratio, target, ratio <= target ? "" : "  MISSED");
}

// Writes an 8-bit RGB PNG of width x height; `fill` paints row `y` (3 bytes
// a pixel) before it is written.
inline void writePNG(const files::Path& path, int width, int height,
                     const std::function<void(int y, std::vector<unsigned char>& row)>& fill) {
  std::vector<unsigned char> row(size_t(width) * 3);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    fill(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A store in a fresh folder under the temporary folder; `root` receives
// the folder so the caller can remove it.
inline std::shared_ptr<AppStore> openTemporaryStore(files::Path& root) {
  root = files::tempDir() / ("pagelark-bench-" + newUUID());
  AppStore::Options options;
  options.root = root;
  auto store = AppStore::open(options);
  if (!store) {
    std::fprintf(stderr, "cannot open a store: %s\n", store.error().description().c_str());
    std::abort();
  }
  return *store;
}

}  // namespace pagelark::bench
