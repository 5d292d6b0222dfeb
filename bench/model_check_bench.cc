// The model check (size, then SHA-256 in 1 MiB blocks) against
// `openssl dgst -sha256` on the same file of the model's size.
//
//   build/bench/model_check_bench [BYTES]
//
// The file is written once to the temporary folder, so both read it from
// the page cache; the check must accept it, so it hashes every byte. The
// command's time includes starting it, which is small beside hashing
// 574 MB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/uuid.h"
#include "bench_util.h"
#include "speech/speech_service.h"

using namespace pagelark;

namespace {

std::string dgst(const files::Path& path) {
  std::string command = "openssl dgst -sha256 -r '" + path.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) std::abort();
  char line[256] = {};
  std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  return out.substr(0, 64);
}

void writeFile(const files::Path& path, std::int64_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  std::vector<unsigned char> block(1 << 20);
  std::uint32_t x = 12345;
  for (auto& b : block) b = (x = x * 1664525u + 1013904223u) >> 24;
  for (std::int64_t left = size; left > 0; left -= std::int64_t(block.size())) {
    std::fwrite(block.data(), 1, size_t(std::min<std::int64_t>(left, std::int64_t(block.size()))), out);
  }
  if (std::fclose(out) != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t size = argc > 1 ? std::atoll(argv[1]) : SpeechModel::standard().size;
  files::Path file = files::tempDir() / ("pagelark-bench-" + newUUID() + ".bin");
  writeFile(file, size);
  SpeechModel model{"", size, dgst(file)};
  if (!SpeechService::checkModel(file, model)) std::abort();  // warms the cache too

  double ours = bench::medianMs(5, [&] {
    if (!SpeechService::checkModel(file, model)) std::abort();
  });
  double theirs = bench::medianMs(5, [&] {
    if (dgst(file) != model.sha256) std::abort();
  });
  bench::report("checkModel " + std::to_string(size / 1000000) + " MB", ours, "openssl dgst -sha256", theirs, 1.1);
  files::removeAllQuietly(file);
  return 0;
}
