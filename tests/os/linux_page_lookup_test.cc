/*
 * Checks which web page linuxpage::lookUp names as the source of a screenshot, and by which route
 * it was found. A FakeHost on a socket in a temporary folder answers for the browser, and a small
 * shell script answers for the accessibility reader by repeating its arguments in the title. Both
 * are reached through the paths in `options`, so a test sets them up first and then asks. The
 * table varies focus times and the process in front; the last test looks at the reader alone.
 */
#include "os/linux_page_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "browser_host/socket_folder.h"
#include "tests/browser_host/fake_host.h"

namespace pagelark::testing {
namespace {

namespace fs = std::filesystem;
using browserlink::BrowserState;
using browserlink::FakeHost;
using browserlink::Page;
using browserlink::StateAnswer;
using Via = linuxpage::Outcome::Via;

constexpr int64_t created = 1'800'000'000'000;  // the file's creation, ms since 1970
constexpr int64_t browserPid = 100;

// A browser host's answer about the moment the file was created.
struct Host {
  bool focused;
  // When the browser last had the focus before, if it lost it.
  std::optional<int64_t> lostFocusMsBefore;
  // When it had the focus back after the file was created, if it did.
  std::optional<int64_t> backMsAfter = {};
};

class LinuxPageLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pagelark-lookup-XXXXXX";
    folder = mkdtemp(pattern);
    // The accessibility reader's stand-in says what it was asked.
    reader = folder + "/reader";
    // The script prints the address on the first line and the title on the second. "$*" joins its
    // arguments with spaces, so the returned title shows exactly how the reader was called.
    std::ofstream(reader) << "#!/bin/sh\nprintf 'https://a11y.example/\\nUit de toegankelijkheid %s\\n' \"$*\"\n";
    // Without the execute bit the script could not be started as a program.
    chmod(reader.c_str(), 0700);
    options.socketFolder = folder;
    options.pageReader = reader;
    options.limit = std::chrono::milliseconds(800);
    options.confirmWait = std::chrono::milliseconds(50);
  }
  void TearDown() override {
    // The fake hosts are destroyed before the folder that holds their sockets is removed.
    hosts.clear();
    fs::remove_all(folder);
  }

  // Starts a host that answers with the front page, or, if focus was lost, with no current page
  // and the front page as the last focused one. Host{false, 8000, 300} gives a last focus until
  // created - 8000 and a return at created + 300. backMsAfter counts only together with
  // lostFocusMsBefore.
  void run(const Host& host) {
    BrowserState state{created - 5000, host.focused, Page{"https://front.example/", "Voorpagina"}};
    StateAnswer answer{browserPid, false, state, {}, {}, {}};
    if (host.lostFocusMsBefore) {
      answer.state = BrowserState{created - *host.lostFocusMsBefore, false, std::nullopt};
      answer.lastFocused = state;
      answer.lastFocusedUntil = created - *host.lostFocusMsBefore;
      if (host.backMsAfter) answer.focusedAgainAt = created + *host.backMsAfter;
    }
    std::string path = folder + "/" + browserlink::socketName(browserPid, 7);
    fs::remove(path);
    hosts.push_back(std::make_unique<FakeHost>(path, answer));
  }

  std::string folder;
  std::string reader;
  linuxpage::Options options;
  std::vector<std::unique_ptr<FakeHost>> hosts;
};

TEST_F(LinuxPageLookup, TheBrowserInFrontDecidesAndAccessibilityOnlyStandsInForAMissingExtension) {
  const std::optional<PageSource> front = PageSource{"https://front.example/", "Voorpagina"};
  const std::optional<PageSource> a11y =
      PageSource{"https://a11y.example/", "Uit de toegankelijkheid --timeout-ms 300"};
  // The rows mark out the time limits. With a known other program in front, focus lost 1000 ms
  // before the file still counts, while 8000 and 10000 do not. With an unknown process the browser
  // must have come back: lost 8000 before and back 300 after counts, but lost 60000 before, or
  // back only 5000 after, does not.
  struct Case {
    const char* what;
    // Empty means no host socket at all, which stands for a browser without the extension. That
    // differs from a host that reports no focus.
    std::optional<Host> host;
    // The process that owns the window in front: the browser, another
    // program (a screenshot tool), or unknown (Wayland).
    std::optional<int64_t> frontPid;
    bool accessibility;
    std::optional<PageSource> page;
    Via via;
  } cases[] = {
      {"linked browser in front", Host{true, {}}, browserPid, true, front, Via::browserLink},
      {"its private window in front: nothing, not even through accessibility", Host{false, 1000}, browserPid, true,
       std::nullopt, Via::nothing},
      {"screenshot tool in front, browser focused just before", Host{false, 1000}, 555, false, front, Via::browserLink},
      {"another program in front for long", Host{false, 10000}, 555, false, std::nullopt, Via::nothing},
      {"unknown process in front, focused browser", Host{true, {}}, std::nullopt, false, front, Via::browserLink},
      {"unknown process, no browser focused and none back: nothing, and no accessibility either", Host{false, 1000},
       std::nullopt, true, std::nullopt, Via::nothing},
      {"unknown process, the browser left for the screenshot tool and had the focus back as it saved",
       Host{false, 8000, 300}, std::nullopt, false, front, Via::browserLink},
      {"unknown process, the browser left long ago and is back now", Host{false, 60000, 300}, std::nullopt, false,
       std::nullopt, Via::nothing},
      {"unknown process, the browser came back only well after the file", Host{false, 1000, 5000}, std::nullopt, false,
       std::nullopt, Via::nothing},
      {"a known other program in front: a return does not stretch its grace", Host{false, 8000, 300}, 555, false,
       std::nullopt, Via::nothing},
      {"program without a host in front, accessibility on", Host{false, 10000}, 555, true,
       PageSource{"https://a11y.example/", "Uit de toegankelijkheid --timeout-ms 300 --pid 555"}, Via::accessibility},
      {"no extension, accessibility off", std::nullopt, browserPid, false, std::nullopt, Via::nothing},
      {"no extension, accessibility on", std::nullopt, std::nullopt, true, a11y, Via::accessibility},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one socket path, so the previous host and its socket file must be gone, or a
    // row without a host could meet the old one.
    hosts.clear();
    fs::remove(folder + "/" + browserlink::socketName(browserPid, 7));
    if (c.host) run(*c.host);
    ScreenshotWatcher::PageQuestion question;
    question.processId = c.frontPid;
    // The question takes seconds where the constant is in milliseconds: 1'800'000'000'000 becomes
    // 1800000000.0.
    question.fileCreated = double(created) / 1000.0;
    linuxpage::Outcome outcome = linuxpage::lookUp(options, question, c.accessibility);
    EXPECT_EQ(outcome.page, c.page);
    // Several rows expect no page, so the route is compared too: it also tells a page from the
    // browser apart from one read through accessibility.
    EXPECT_EQ(outcome.via, c.via);
  }
}

TEST_F(LinuxPageLookup, AccessibilityReaderIsAskedAboutTheProcessInFrontAndMustGiveAnAddress) {
  // No host is started in this test, so the answer can only come from the script. The pid 4242 has
  // to reappear in the title as --pid 4242.
  ScreenshotWatcher::PageQuestion question;
  question.processId = 4242;
  linuxpage::Outcome outcome = linuxpage::lookUp(options, question, true);
  ASSERT_TRUE(outcome.page);
  EXPECT_EQ(outcome.page->title, "Uit de toegankelijkheid --timeout-ms 300 --pid 4242");

  // A title without an address is no page.
  std::ofstream(reader) << "#!/bin/sh\nprintf '\\nAlleen een titel\\n'\n";
  // Rewriting the script kept its mode, so it still runs, but its first line is now empty and the
  // title alone must not yield a page.
  EXPECT_FALSE(linuxpage::lookUp(options, question, true).page);
}

}  // namespace
}  // namespace pagelark::testing
