#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

// The one way this program starts another: no shell, an argument list,
// standard input from the null device, and a child that is always reaped.
namespace pagelark::process {

struct Options {
  // Where the child runs; empty keeps this process's working folder.
  std::filesystem::path workingDirectory;

  enum class Output {
    capture,          // read into Outcome::output, up to outputLimit bytes
    discard,          // the null device
    toStandardError,  // this process's standard error (its stdout may carry a protocol)
  };
  Output output = Output::capture;
  // Standard error goes to this process's standard error when set and to the
  // null device otherwise.
  bool keepStandardError = false;
  // Captured output beyond this is read and dropped, so a chatty child can
  // neither stall on a full pipe nor fill our memory.
  std::size_t outputLimit = 1 << 20;

  // After this the child's process group is sent SIGTERM, and SIGKILL when
  // it is still there `graceTime` later.
  std::chrono::milliseconds timeLimit{std::chrono::minutes(10)};
  std::chrono::milliseconds graceTime{1000};
};

struct Outcome {
  // The exit status of a normal exit; -1 for a child ended by a signal.
  int exitStatus = -1;
  // The signal that ended the child; 0 when it exited.
  int signal = 0;
  // The time limit was reached and the child was told to end.
  bool timedOut = false;
  bool outputTruncated = false;
  std::string output;

  bool succeeded() const { return exitStatus == 0; }
};

// Runs `program` (a path; PATH is not searched) with `arguments` and waits
// for it. The child gets a process group of its own, so the time limit ends
// whatever it started too, default signal handling and an empty signal
// mask. Fails only when the child cannot be started, with the system's
// error. Blocks: call it on a worker, never on the main loop.
Result<Outcome> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const Options& options);

}  // namespace pagelark::process
