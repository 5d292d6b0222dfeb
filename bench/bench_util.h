#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace pagelark::bench
