/*
 * Runs the physical core count over sysfs trees written to a temporary folder, and the thread
 * count on the machine that runs the test. A case gives each CPU a package and core id and names
 * the allowed CPUs as a list; CPUs that share both ids are expected to count as one core.
 */
#include "speech/core_count.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace pagelark::testing {
namespace {

// A sysfs cpu folder: each CPU with its package and core id, or without
// topology when the core id is negative.
void writeTopology(const std::filesystem::path& sysCpu, const std::vector<std::pair<int, int>>& cpus) {
  for (size_t cpu = 0; cpu < cpus.size(); ++cpu) {
    std::filesystem::path topology = sysCpu / ("cpu" + std::to_string(cpu)) / "topology";
    std::filesystem::create_directories(topology);
    // Leaves the topology folder empty, so there are no ids to read for this CPU.
    if (cpus[cpu].second < 0) continue;
    writeText(topology / "physical_package_id", std::to_string(cpus[cpu].first) + "\n");
    writeText(topology / "core_id", std::to_string(cpus[cpu].second) + "\n");
  }
}

TEST(CoreCount, CountsPhysicalCoresOfTheAllowedCpus) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cpus;  // package, core id per CPU
    const char* allowed;
    int cores;
  } cases[] = {
      {"no hyper-threads", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, "0-3", 4},
      {"two threads per core", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, "0-3", 2},
      {"two packages with the same core ids", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, "0-3", 4},
      {"limited to one core's two threads", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, "0,2", 1},
      {"a list with gaps and a newline", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, "0,2-3\n", 3},
      {"no topology: each CPU counts", {{0, -1}, {0, -1}, {0, -1}}, "0-2", 3},
      {"an unreadable list", {{0, 0}}, "x-y", 0},
      {"an empty list", {{0, 0}}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeTopology(dir.path(), c.cpus);
    // For "0,2" with two threads per core, CPUs 0 and 2 both carry package 0, core 0, so the
    // answer is 1.
    EXPECT_EQ(speech::physicalCores(dir.path(), c.allowed), c.cores);
  }
}

TEST(CoreCount, TheToolGetsAtLeastOneThreadAndNoMoreThanTheCpus) {
  int threads = speech::transcriptionThreads();
  EXPECT_GE(threads, 1);
  // sysconf answers a long, so the int is widened for the comparison.
  EXPECT_LE(long(threads), ::sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace
}  // namespace pagelark::testing
