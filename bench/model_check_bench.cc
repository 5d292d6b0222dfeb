// Compares the model check with `openssl dgst -sha256` on the same file.
//
//   cmake --build build --target model_check_bench
//   build/model_check_bench [--size BYTES] [benchmark options]
//
// The file (574041195 bytes, the size of the real model, unless --size says
// otherwise) is written once to the temporary folder and read from the page
// cache by both contenders. The check must answer true, so it hashes every
// byte and compares the digest. The last line prints the ratio of the two
// mean times; near 1.0 means the check runs at the speed of the command.

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/files.h"
#include "base/uuid.h"
#include "speech/speech_service.h"

using namespace pagelark;

namespace {

std::int64_t fileSize = 574041195;
std::filesystem::path file;
SpeechModel model;
double checkSeconds = 0, dgstSeconds = 0;

std::string dgst(const std::filesystem::path& path) {
  std::string command = "openssl dgst -sha256 -r '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  return out.substr(0, 64);
}

void prepare() {
  file = files::tempDir() / ("pagelark-bench-" + newUUID() + ".bin");
  FILE* out = std::fopen(file.c_str(), "wb");
  std::vector<unsigned char> block(1 << 20);
  std::uint32_t x = 12345;
  for (auto& b : block) b = (x = x * 1664525u + 1013904223u) >> 24;
  for (std::int64_t left = fileSize; left > 0; left -= std::int64_t(block.size())) {
    std::fwrite(block.data(), 1, size_t(std::min<std::int64_t>(left, block.size())), out);
  }
  std::fclose(out);
  model = SpeechModel{"", fileSize, dgst(file)};
}

void BM_checkModel(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!SpeechService::checkModel(file, model)) state.SkipWithError("the check did not accept the file");
    checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_opensslDgst(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (dgst(file) != model.sha256) state.SkipWithError("openssl dgst disagrees");
    dgstSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * fileSize);
}

}  // namespace

BENCHMARK(BM_opensslDgst)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_checkModel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      fileSize = std::atoll(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = int(rest.size());
  benchmark::Initialize(&count, rest.data());
  prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  files::removeAllQuietly(file);
  if (dgstSeconds > 0) std::printf("checkModel / openssl dgst time ratio: %.2f\n", checkSeconds / dgstSeconds);
  return 0;
}
