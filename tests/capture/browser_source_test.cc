/*
 * Checks how a browser's application id becomes an AppleScript text, and how a runner program's
 * output becomes a page address and title, or nothing. Small shell scripts take the runner's
 * place; each logs its arguments before it prints, stalls or dies, so a test can compare what went
 * in with what came out. Later tests cover time limits, the end of the runner process and answers
 * delivered through an event loop. Real processes and real time are involved, so the tests need a
 * POSIX system with /bin/sh.
 */
#include "capture/browser_source.h"
#include "capture/applescript_lookup.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "capture/screenshot_watcher.h"
#include "os/glib_event_loop.h"
#include "test_support.h"

namespace pagelark::testing {
namespace {

// Written out in full instead of being taken from scriptFor, so comparing it with
// FakeRunner::args() catches a changed script as well as a wrongly passed one.
const std::string braveScript =
    "tell application id \"com.brave.Browser\" to tell active tab of front window to return (URL & linefeed & title)";
const std::string safariScript =
    "tell application id \"com.apple.Safari\" to tell front document to return (URL & linefeed & name)";

// A script runner written by the test: it records its arguments in "args"
// (their count, then each on a line) and "ran", then runs `body`.
class FakeRunner {
 public:
  explicit FakeRunner(const std::string& body) {
    // The logging comes before `body`, so args() and ran() still work when the body exits with an
    // error or kills its own shell.
    std::string script =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$#\" \"$@\" > '" +
        (dir / "args").string() + "'\n" + "touch '" + (dir / "ran").string() + "'\n" + body + "\n";
    writeText(path(), script);
    // The file is started as a program, so it needs its execute bits.
    chmod(path().c_str(), 0755);
  }
  std::filesystem::path path() const { return dir / "runner"; }
  bool ran() const { return std::filesystem::exists(dir / "ran"); }
  std::string args() const { return readText(dir / "args"); }
  std::filesystem::path file(const std::string& name) const { return dir / name; }

  TempDir dir;
};

TEST(BrowserSource, ScriptsForTheKnownBrowsersOnly) {
  struct Case {
    const char* id;
    const char* family;  // "tab", "document" or nullptr
  };
  // Ids must match exactly: the lower-case "com.google.chrome" and the Safari id with a trailing
  // space both give no script.
  const Case cases[] = {
      {"com.google.Chrome", "tab"},        {"com.google.Chrome.beta", "tab"},
      {"com.google.Chrome.canary", "tab"}, {"com.brave.Browser", "tab"},
      {"com.microsoft.edgemac", "tab"},    {"company.thebrowser.Browser", "tab"},
      {"com.vivaldi.Vivaldi", "tab"},      {"com.operasoftware.Opera", "tab"},
      {"com.apple.Safari", "document"},    {"com.apple.SafariTechnologyPreview", "document"},
      {"com.google.chrome", nullptr},      {"com.apple.Safari ", nullptr},
      {"org.mozilla.firefox", nullptr},    {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::optional<std::string> script = applescript::scriptFor(c.id);
    if (!c.family) {
      EXPECT_FALSE(script);
      continue;
    }
    std::string ending = std::string(c.family) == "tab"
                             ? " to tell active tab of front window to return (URL & linefeed & title)"
                             : " to tell front document to return (URL & linefeed & name)";
    // An empty optional never equals a string, so a missing script fails here without being
    // dereferenced.
    EXPECT_EQ(script, "tell application id \"" + std::string(c.id) + "\"" + ending);
  }
}

TEST(BrowserSource, RunnerOutputBecomesThePage) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<PageSource> page;
  };
  // The first line is the address and the rest the title, with outer white space trimmed and title
  // lines joined by a space: "Release notes" and "Version 2" become "Release notes Version 2". A
  // page may lack a title, but a failed run gives no page even when the printed text was good. The
  // doubled backslashes leave the escapes to the shell's printf, which turns \377\376 into two
  // bytes that cannot occur in UTF-8.
  const Case cases[] = {
      {"two lines", "printf 'https://example.org/docs\\nDocs\\n'", PageSource{"https://example.org/docs", "Docs"}},
      {"title over two lines", "printf 'http://example.org/notes\\nRelease notes\\nVersion 2\\n'",
       PageSource{"http://example.org/notes", "Release notes Version 2"}},
      {"no title", "printf 'https://example.org/\\n'", PageSource{"https://example.org/", ""}},
      {"white space around the whole answer", "printf '  \\nhttps://example.org/a\\n  Title  \\n\\n'",
       PageSource{"https://example.org/a", "Title"}},
      {"empty title line then more", "printf 'https://example.org/\\n\\nLater\\n'",
       PageSource{"https://example.org/", "Later"}},
      {"blank page", "printf 'about:blank\\n\\n'", std::nullopt},
      {"file address", "printf 'file:///etc/passwd\\nx\\n'", std::nullopt},
      {"scheme in capitals", "printf 'HTTPS://example.org/\\nx\\n'", std::nullopt},
      {"not a URL", "printf 'example.org/page\\nx\\n'", std::nullopt},
      {"a space in the address", "printf 'https://example.org/a b\\nx\\n'", std::nullopt},
      {"carriage return line ends", "printf 'https://example.org/\\r\\nx\\r\\n'", std::nullopt},
      {"not UTF-8", "printf 'https://example.org/\\n\\377\\376\\n'", std::nullopt},
      {"no output", "true", std::nullopt},
      {"failed run", "printf 'https://example.org/docs\\nDocs\\n'; exit 1", std::nullopt},
      {"ended by a signal", "printf 'https://example.org/docs\\nDocs\\n'; kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRunner runner(c.body);
    EXPECT_EQ(applescript::lookUp(runner.path(), std::string("com.brave.Browser")), c.page);
    // Holds for the failing cases too: the runner gets exactly two arguments, `-e` and the whole
    // script as one.
    EXPECT_EQ(runner.args(), "2\n-e\n" + braveScript + "\n");
  }
}

TEST(BrowserSource, DocumentBrowsersGetTheirOwnScript) {
  FakeRunner runner("printf 'https://www.apple.com/\\nApple\\n'");
  EXPECT_EQ(applescript::lookUp(runner.path(), std::string("com.apple.Safari")),
            (PageSource{"https://www.apple.com/", "Apple"}));
  EXPECT_EQ(runner.args(), "2\n-e\n" + safariScript + "\n");
}

// 300000 bytes are more than a Linux pipe holds by default (64 KiB), so the runner blocks in its
// write until somebody reads. A lookup that waited for the exit before reading would run into its
// time limit.
TEST(BrowserSource, LongAnswerDoesNotStallTheRunner) {
  std::string title(300000, 'x');
  FakeRunner runner("printf 'https://example.org/\\n'; head -c 300000 /dev/zero | tr '\\0' x; printf '\\n'");
  EXPECT_EQ(applescript::lookUp(runner.path(), std::string("com.brave.Browser")),
            (PageSource{"https://example.org/", title}));
}

// A runner that streams without end is read and dropped, never kept, and
// ended by the time limit; a cut-off answer is no page.
TEST(BrowserSource, EndlessAnswerGivesNothing) {
  // `exec` puts cat in place of the shell, so the process that was started is itself the one that
  // streams.
  FakeRunner runner("printf 'https://example.org/\\n'; exec cat /dev/zero");
  browser::RunOutcome outcome = browser::runProgram(runner.path(), {}, std::chrono::milliseconds(500));
  EXPECT_TRUE(outcome.started);
  EXPECT_NE(outcome.exitStatus, 0);
  EXPECT_LE(outcome.output.size(), browser::maxAnswerBytes);
  // This runner stops by itself after about 2 MB, so here the length of the answer, not an endless
  // stream, is what leaves no page.
  FakeRunner stops("printf 'https://example.org/\\nT'; head -c 2000000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(applescript::lookUp(stops.path(), std::string("com.brave.Browser")), std::nullopt);
}

TEST(BrowserSource, MissingRunnerGivesNothing) {
  TempDir dir;
  EXPECT_EQ(applescript::lookUp(dir / "no-such-runner", std::string("com.brave.Browser")), std::nullopt);
  // `started` tells a program that could not be run from one that ran and failed.
  EXPECT_FALSE(browser::runProgram(dir / "no-such-runner", {}, std::chrono::seconds(1)).started);
}

// Signal 0 delivers nothing and only tests whether the process exists. An ended child that nobody
// has waited for still exists, so true also means that the runner was reaped.
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(BrowserSource, HangingRunnerIsTerminatedAfterFourSeconds) {
  // The runner notes its process id, prints a page and then never ends.
  FakeRunner hanging("echo $$ > \"$(dirname \"$0\")/pid\"; printf 'https://example.org/\\nT\\n'; sleep 60");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(applescript::lookUp(hanging.path(), std::string("com.google.Chrome")), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - started, applescript::runnerTimeLimit);
  pid_t pid = std::stoi(readText(hanging.file("pid")));
  EXPECT_TRUE(processGone(pid));
}

TEST(BrowserSource, RunnerThatIgnoresTerminationIsStillEnded) {
  // An ignored SIGTERM stays ignored in the `sleep` children as well, so ending this shell takes a
  // signal that cannot be ignored, such as SIGKILL.
  FakeRunner hanging("trap '' TERM; echo $$ > \"$(dirname \"$0\")/pid\"; while :; do sleep 1; done");
  EXPECT_EQ(applescript::lookUp(hanging.path(), std::string("com.google.Chrome"), std::chrono::milliseconds(300)),
            std::nullopt);
  // std::stoi throws on empty text, so the runner must have noted its id within the 300 ms.
  pid_t pid = std::stoi(readText(hanging.file("pid")));
  EXPECT_TRUE(processGone(pid));
}

TEST(BrowserSource, RunnerEndingBeforeItsHelpersIsNotWaitedFor) {
  // A helper the runner left behind still holds the output open; the
  // runner's own end decides.
  FakeRunner runner("(sleep 3) & printf 'https://example.org/\\nT\\n'; exit 0");
  EXPECT_EQ(applescript::lookUp(runner.path(), std::string("com.brave.Browser"), std::chrono::milliseconds(2000)),
            (PageSource{"https://example.org/", "T"}));
}

TEST(BrowserSource, UnsupportedApplicationStartsNoProcess) {
  GLibEventLoop loop;
  const std::optional<std::string> ids[] = {std::nullopt, std::string("org.gnome.TextEditor"),
                                            std::string("org.kde.spectacle"), std::string("COM.BRAVE.BROWSER")};
  for (const auto& id : ids) {
    FakeRunner runner("printf 'https://example.org/\\nT\\n'");
    int calls = 0;
    // Starts as a page, so the comparison with nullopt below passes only if the callback really
    // stored an empty answer.
    std::optional<PageSource> answer = PageSource{"x", "y"};
    applescript::lookUpOnWorker(loop, runner.path(), id, [&](std::optional<PageSource> page) {
      ++calls;
      answer = std::move(page);
    });
    // The callback refers to locals of this round, so the loop is drained before they go out of
    // scope.
    while (loop.iterate(false)) {}
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(runner.ran());
  }
}

TEST(BrowserSource, LookupAnswersOnTheMainLoop) {
  GLibEventLoop loop;
  FakeRunner runner("sleep 0.2; printf 'https://example.org/docs\\nDocs\\n'");
  // The outer optional says whether an answer came, the inner one whether it holds a page.
  std::optional<std::optional<PageSource>> answer;
  std::thread::id answeredOn;
  applescript::lookUpOnWorker(loop, runner.path(), std::string("com.brave.Browser"),
                              [&](std::optional<PageSource> page) {
                                answer = std::move(page);
                                answeredOn = std::this_thread::get_id();
                              });
  // The runner is still busy: nothing has been answered yet, and the loop
  // is free.
  EXPECT_FALSE(answer);
  // The deadline turns a missing answer into a failure at the assertion below.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!answer && std::chrono::steady_clock::now() < end) loop.iterate(true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (PageSource{"https://example.org/docs", "Docs"}));
  // The callback runs on the thread that drives the loop, which is why `answer` needs no lock.
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace pagelark::testing
