#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "os/screenshot_portal.h"
#include "ports/page.h"
#include "shell/headless/recording_desktop.h"

namespace pagelark {

// Writes one compact JSON object per line and flushes it.
class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::FILE* out) : out_(out) {}
  void write(const Json& line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

// The headless driver's desktop: the recording desktop, printing every
// action but the dialogs as a {"platform":ACTION,...} line. File dialogs
// and folder choosers answer from its queues, which the driver fills.
class HeadlessDesktop final : public RecordingDesktop {
 public:
  explicit HeadlessDesktop(JsonLineWriter& out) {
    reported = [&out](const Json& line) { out.write(line); };
    keepsActions = false;  // printed instead, for as long as the driver runs
    // Screenshots come from the session's own tool, as in the window.
    screenshotWith = [](std::function<void(DesktopScreenshot)> done) {
      portal::requestScreenshot(portal::kScreenshotLimit, std::move(done));
    };
  }

  // With the Linux page lookup, the process in front comes from the X
  // display ($DISPLAY), not from the driver.
  void useDisplayForFrontmost() { displayFrontmost_ = true; }
  std::optional<std::int64_t> frontmostProcess() override;

 private:
  bool displayFrontmost_ = false;
};

// The page of the headless driver: reports each event as an
// {"event":NAME,"payload":P} line.
class HeadlessPage final : public PagePort {
 public:
  explicit HeadlessPage(JsonLineWriter& out) : out_(out) {}
  void sendEvent(std::string_view name, const Json& payload) override;

 private:
  JsonLineWriter& out_;
};

}  // namespace pagelark
