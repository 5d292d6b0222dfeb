#include "os/linux_page_lookup.h"

#include <unistd.h>

#include <cmath>
#include <thread>

#include "browser_host/link_client.h"
#include "browser_host/socket_folder.h"
#include "capture/browser_source.h"

#ifndef PAGELARK_PAGE_READER_PATH
#define PAGELARK_PAGE_READER_PATH "/usr/local/libexec/pagelark/pagelark-page-reader"
#endif

namespace pagelark::linuxpage {
namespace {

using std::chrono::milliseconds;

Outcome askAccessibility(const Options& options, const ScreenshotWatcher::PageQuestion& question, milliseconds left) {
  Outcome outcome;
  if (options.pageReader.empty() || left <= milliseconds(0)) return outcome;
  std::vector<std::string> arguments = {"--timeout-ms", std::to_string(options.accessibilityTimeout.count())};
  if (question.processId) {
    arguments.push_back("--pid");
    arguments.push_back(std::to_string(*question.processId));
  }
  browser::RunOutcome ran = browser::runProgram(options.pageReader, arguments, left);
  if (!ran.started) return outcome;
  // The reader prints what the script runner does: address, then title.
  outcome.page = browser::parseOutput(ran.exitStatus, ran.output);
  if (outcome.page) outcome.via = Outcome::Via::accessibility;
  return outcome;
}

}  // namespace

Outcome lookUp(const Options& options, const ScreenshotWatcher::PageQuestion& question, bool useAccessibility) {
  auto started = std::chrono::steady_clock::now();
  browserlink::PageQuery query;
  if (!options.socketFolder.empty()) query.folder = options.socketFolder;
  query.limit = options.limit;
  query.confirmWait = options.confirmWait;
  if (question.fileCreated) query.at = std::llround(*question.fileCreated * 1000.0);
  if (question.processId && !browserlink::listHostSockets(query.folder, *question.processId).empty()) {
    // A linked browser is in front: what it says about that moment stands,
    // and a window it does not report (a private one) gives no page.
    query.browserPid = question.processId;
  } else if (question.processId) {
    // Something else is in front, perhaps the screenshot tool: the browser
    // that had the focus just before the file appeared counts.
    query.focusGrace = options.focusGrace;
  } else {
    query.returnGrace = options.returnGrace;
    query.returnWithin = options.returnWithin;
  }
  browserlink::PageResult result = browserlink::lookUpPage(query);
  // The file may appear a moment before the tool has given the focus back.
  while (!result.page && result.awaitingReturn) {
    auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    if (options.limit - spent < options.returnPoll * 2) break;
    std::this_thread::sleep_for(options.returnPoll);
    query.limit = options.limit - spent - options.returnPoll;
    query.confirmWait = std::min(options.confirmWait, query.limit / 2);
    result = browserlink::lookUpPage(query);
  }

  Outcome outcome;
  // Without the process in front (Wayland) any answering host may be the
  // browser in front, showing a window it does not report: a private one.
  outcome.hostAnswered = result.hostsAnswered > 0 && (query.browserPid || !question.processId);
  if (result.page) {
    outcome.page = PageSource{result.page->url, result.page->title};
    outcome.via = Outcome::Via::browserLink;
    return outcome;
  }
  if (outcome.hostAnswered || !useAccessibility) return outcome;
  auto left = options.limit - std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  Outcome fallback = askAccessibility(options, question, left);
  fallback.hostAnswered = false;
  return fallback;
}

std::filesystem::path defaultPageReader() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // In a build tree the reader is under src/os of the tree's top, which is
  // the program's folder or one of its parents.
  for (std::filesystem::path folder = ec ? std::filesystem::path() : self.parent_path();
       !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    for (std::filesystem::path candidate : {folder / "pagelark-page-reader", folder / "src/os/pagelark-page-reader"}) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (access((folder / "CMakeCache.txt").c_str(), F_OK) == 0) break;
  }
  return PAGELARK_PAGE_READER_PATH;
}

std::function<void(ScreenshotWatcher::PageQuestion, ScreenshotWatcher::LookupDone)> pageLookup(
    EventLoop& loop, Options options, std::function<bool()> useAccessibility) {
  return [&loop, options = std::move(options), useAccessibility = std::move(useAccessibility)](
             ScreenshotWatcher::PageQuestion question, ScreenshotWatcher::LookupDone done) {
    bool accessibility = useAccessibility && useAccessibility();
    loop.background<std::optional<PageSource>>(
        [options, question = std::move(question), accessibility] {
          return lookUp(options, question, accessibility).page;
        },
        std::move(done));
  };
}

}  // namespace pagelark::linuxpage
