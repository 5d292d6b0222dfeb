// What a screenshot's check costs on the capture road, and what its copy
// for the page costs off it: the full decode test the road used to run,
// the structural check it runs now (complete, size, PNG checksums), and the
// copy at a column's width, each the median over the screenshots of web
// pages export_bench makes (2880 x 1800).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "image/image_decode.h"
#include "image/image_preview.h"

namespace {

constexpr const char* kShots = "/tmp/pagelark-bench-pages";
constexpr std::uint32_t kColumnWidth = 960;

double medianMs(const std::vector<std::string>& shots, const std::function<bool(const std::string&)>& step) {
  std::vector<double> times;
  for (const std::string& shot : shots) {
    const auto start = std::chrono::steady_clock::now();
    if (!step(shot)) std::fprintf(stderr, "a screenshot failed the step\n");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  using namespace pagelark;
  std::vector<std::string> shots;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kShots, ec)) {
    if (entry.path().extension() != ".png") continue;
    if (Result<std::string> bytes = files::readFile(entry.path())) shots.push_back(std::move(*bytes));
  }
  if (shots.empty()) {
    std::printf("skipped: no screenshots in %s (export_bench makes them)\n", kShots);
    return 0;
  }
  const double decode = medianMs(shots, [](const std::string& s) { return image::decodesAsImage(s); });
  const double whole = medianMs(shots, [](const std::string& s) { return image::isWhole(s); });
  const double copy =
      medianMs(shots, [](const std::string& s) { return image::previewJpeg(s, kColumnWidth).has_value(); });
  std::printf("capture check, median of %zu screenshots: decode test %.2f ms, structural check %.2f ms (ratio %.3f)\n",
              shots.size(), decode, whole, whole / decode);
  std::printf("copy for the page at %u px, off the capture road: %.2f ms\n", kColumnWidth, copy);
  return 0;
}
