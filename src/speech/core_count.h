#pragma once

#include <filesystem>
#include <string>

namespace pagelark::speech {

// How many threads the whisper.cpp tool is given: the number of physical
// cores this process may run on, at least 1. A second hardware thread of a
// core adds little to the tool's matrix work and slows the first one down,
// so hyper-threads are not counted.
int transcriptionThreads();

// The distinct physical cores (package and core id) among the CPUs listed
// in `cpuList` ("0-3,6"), read from `sysCpu`/cpuN/topology. A CPU without
// topology counts as a core of its own. Answers 0 when `cpuList` names no
// CPU.
int physicalCores(const std::filesystem::path& sysCpu, const std::string& cpuList);

}  // namespace pagelark::speech
