#pragma once

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace pagelark::bench {

// What one run of a program took.
struct Usage {
  double wallMs = 0, cpuMs = 0, peakMiB = 0;
  bool started = false;    // the program could be started
  bool finished = true;    // it ended within its limit; else its process group was killed
  bool succeeded = false;  // it ended with status 0
};

// Runs `args` (the program is looked up on PATH) without a shell in
// `folder` (or here), its standard streams on /dev/null, in a process
// group of its own, and waits at most `limit` seconds (then the group is
// killed). The CPU time counts the process and every descendant it waited
// for; the peak is the largest resident set among them.
inline Usage runProgram(const std::vector<std::string>& args, int limit, const files::Path& folder = {}) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Usage usage;
  if (spawned != 0) return usage;
  usage.started = true;
  int status = 0;
  struct rusage resources {};
  while (wait4(pid, &status, WNOHANG, &resources) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limit)) {
      kill(-pid, SIGKILL);
      wait4(pid, &status, 0, &resources);
      usage.finished = false;
      break;
    }
    usleep(2000);
  }
  usage.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  usage.cpuMs = ms(resources.ru_utime) + ms(resources.ru_stime);
  usage.peakMiB = resources.ru_maxrss / 1024.0;
  usage.succeeded = usage.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage;
}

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

// The medians of several cases run in turn, one run of each per round, so
// that a machine whose load changes weighs on all of them alike.
inline std::vector<double> interleavedMedianMs(int runs, const std::vector<std::function<void()>>& cases) {
  std::vector<std::vector<double>> times(cases.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t c = 0; c < cases.size(); ++c) {
      auto start = std::chrono::steady_clock::now();
      cases[c]();
      times[c].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

// One result line: the measured case, its reference, the ratio and the goal.
inline void report(const std::string& name, double ours, const std::string& reference, double theirs, double target) {
  double ratio = ours / theirs;
  std::printf("%-34s %9.2f ms   %-28s %9.2f ms   ratio %.2f (target <= %.2f) %s\n", name.c_str(), ours,
              reference.c_str(), theirs, ratio, target, ratio <= target ? "met" : "missed");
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
