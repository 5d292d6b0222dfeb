// Repeats the app's page lookup for a screenshot, as the desktop app runs
// it (the process in front from the X display, then linuxpage::lookUp:
// the browser link, and the accessibility reader when asked for), and
// prints its times as one JSON line. Driven by browser_link_bench.py, which
// starts a real browser first.
//   browser_link_lookups --folder DIR [--runs N] [--confirm MS] [--limit MS] [--accessibility 0|1]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "os/linux_page_lookup.h"
#include "os/x11_frontmost.h"

int main(int argc, char** argv) {
  using namespace pagelark;
  linuxpage::Options options;
  options.pageReader = linuxpage::defaultPageReader();
  bool accessibility = false;
  int runs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--folder") options.socketFolder = value;
    else if (option == "--runs") runs = std::stoi(value);
    else if (option == "--confirm") options.confirmWait = std::chrono::milliseconds(std::stoll(value));
    else if (option == "--limit") options.limit = std::chrono::milliseconds(std::stoll(value));
    else if (option == "--accessibility") accessibility = value == "1";
    else return 2;
  }
  std::vector<double> times;
  int found = 0, viaAccessibility = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    ScreenshotWatcher::PageQuestion question;
    question.processId = x11::frontmostProcessOn(nullptr);
    question.fileCreated = nowSeconds();
    linuxpage::Outcome outcome = linuxpage::lookUp(options, question, accessibility);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    found += outcome.page.has_value();
    viaAccessibility += outcome.via == linuxpage::Outcome::Via::accessibility;
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
  std::printf("{\"runs\":%d,\"found\":%d,\"accessibility\":%d,\"medianMs\":%.3f,\"p99Ms\":%.3f,\"maxMs\":%.3f}\n", runs,
              found, viaAccessibility, at(0.5), at(0.99), times.back());
  return 0;
}
