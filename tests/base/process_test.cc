#include <signal.h>

#include <gtest/gtest.h>

#include "base/process.h"
#include "test_support.h"

namespace pagelark::testing {
namespace {

using std::chrono::milliseconds;

process::Outcome runShell(const std::string& script, process::Options options = {}) {
  Result<process::Outcome> outcome = process::run("/bin/sh", {"-c", script}, options);
  EXPECT_TRUE(outcome.ok()) << outcome.error().description();
  return outcome.ok() ? *outcome : process::Outcome{};
}

TEST(Process, ReportsHowTheChildEnded) {
  struct Case {
    const char* name;
    const char* script;
    int exitStatus;
    int signal;
    std::string output;
  } cases[] = {
      {"success with output", "printf 'a b'; printf err >&2", 0, 0, "a b"},
      {"exit status", "exit 7", 7, 0, ""},
      {"killed by a signal", "kill -USR1 $$", -1, SIGUSR1, ""},
      {"standard input is empty", "cat; echo done", 0, 0, "done\n"},
      {"arguments are not split", "printf '%s|' \"$0\"", 0, 0, "/bin/sh|"},
  };
  for (const Case& c : cases) {
    process::Outcome outcome = runShell(c.script);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << c.name;
    EXPECT_EQ(outcome.signal, c.signal) << c.name;
    EXPECT_EQ(outcome.output, c.output) << c.name;
    EXPECT_FALSE(outcome.timedOut) << c.name;
  }
}

TEST(Process, ALaunchFailureIsTheSystemsError) {
  Result<process::Outcome> outcome = process::run("/nonexistent/tool", {}, {});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().domain(), ErrorDomain::posix);
}

TEST(Process, RunsInTheWorkingFolderAndCapsTheOutput) {
  TempDir dir;
  process::Options options;
  options.workingDirectory = dir.path();
  EXPECT_EQ(runShell("pwd -P", options).output, std::filesystem::canonical(dir.path()).string() + "\n");

  options.outputLimit = 1000;
  process::Outcome big = runShell("head -c 300000 /dev/zero", options);
  EXPECT_EQ(big.exitStatus, 0);
  EXPECT_EQ(big.output.size(), 1000u);
  EXPECT_TRUE(big.outputTruncated);
}

TEST(Process, TheTimeLimitEndsTheWholeGroupEvenWhenTermIsIgnored) {
  TempDir dir;
  process::Options options;
  // The child ignores TERM first thing, then starts a grandchild that
  // would outlive it. The limit leaves a shell on a busy machine ample time
  // to get that far; only the grace time after it is short.
  options.timeLimit = milliseconds(2000);
  options.graceTime = milliseconds(200);
  std::string script =
      "trap '' TERM; sleep 60 & echo $! > '" + (dir / "grandchild").string() + "'; while :; do sleep 1; done";
  process::Outcome outcome = runShell(script, options);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.signal, SIGKILL);
  pid_t grandchild = std::stoi(readText(dir / "grandchild"));
  // The grandchild may linger as a zombie until its new parent reaps it; it
  // must not be running.
  auto running = [grandchild] {
    std::string stat = readText("/proc/" + std::to_string(grandchild) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
  };
  for (int i = 0; i < 100 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace pagelark::testing
