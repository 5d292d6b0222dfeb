/*
 * Chooses a thread count for transcription by counting physical cores instead of logical CPUs. The
 * CPUs this process may use are written as a kernel-style list, which is parsed and matched
 * against the topology files under sysfs. CPUs with the same package and core id count once. If
 * the affinity query fails, the list covers the number of CPUs online, and the result is at least
 * 1.
 */
#include "speech/core_count.h"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pagelark::speech {
namespace {

// The CPU numbers of a kernel CPU list such as "0-3,8,10-11".
std::vector<int> parseCpuList(const std::string& list) {
  std::vector<int> cpus;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string_view item(list.data() + start, end - start);
    while (!item.empty() && (item.back() == '\n' || item.back() == ' ')) item.remove_suffix(1);
    size_t dash = item.find('-');
    int first = -1;
    int last = -1;
    // Without a dash this takes the whole item, so "8" gives 8 to 8, while "0-3" gives 0 to 3. A
    // failed parse leaves -1, which the range check rejects.
    std::string_view low = item.substr(0, dash);
    std::from_chars(low.data(), low.data() + low.size(), first);
    if (dash == std::string_view::npos) {
      last = first;
    } else {
      std::string_view high = item.substr(dash + 1);
      std::from_chars(high.data(), high.data() + high.size(), last);
    }
    // A list that does not parse, or an absurd range, names no CPU.
    if (first >= 0 && last >= first && last - first < 65536) {
      for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
    }
    start = end + 1;
  }
  return cpus;
}

std::optional<long> readNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

// The CPUs this process may run on, as a kernel CPU list.
std::string allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails, for one, when the kernel's CPU mask is larger than cpu_set_t; the empty list then makes
  // transcriptionThreads() use the online count.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return {};
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(cpu);
  }
  return list;
}

}  // namespace

int physicalCores(const std::filesystem::path& sysCpu, const std::string& cpuList) {
  // Core ids repeat across packages, so the pair is the key. CPUs 0-3 in package 0 with core ids
  // 0, 1, 0, 1 make two cores.
  std::set<std::pair<long, long>> cores;
  for (int cpu : parseCpuList(cpuList)) {
    std::filesystem::path topology = sysCpu / ("cpu" + std::to_string(cpu)) / "topology";
    std::optional<long> package = readNumber(topology / "physical_package_id");
    std::optional<long> core = readNumber(topology / "core_id");
    // If either file is unreadable, the CPU counts as a core of its own: CPU 3 becomes (-1, -4).
    if (package && core) {
      cores.emplace(*package, *core);
    } else {
      // Negative ids cannot clash with the kernel's.
      cores.emplace(-1, -1 - cpu);
    }
  }
  return int(cores.size());
}

int transcriptionThreads() {
  std::string cpus = allowedCpus();
  if (cpus.empty()) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1) return 1;
    // Eight online CPUs become "0-7".
    cpus = "0-" + std::to_string(online - 1);
  }
  int cores = physicalCores("/sys/devices/system/cpu", cpus);
  // Zero cores remain when the list yields no CPU; one thread is still needed.
  return cores < 1 ? 1 : cores;
}

}  // namespace pagelark::speech
