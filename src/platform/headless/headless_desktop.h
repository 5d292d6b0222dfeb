#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/desktop.h"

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

// The desktop without a window: every action is reported as a
// {"platform":ACTION,...} line. Moving to the Trash is real (the
// freedesktop Trash under the XDG data home); save dialogs answer from a
// queue that the driver fills.
class HeadlessDesktop final : public Desktop {
 public:
  explicit HeadlessDesktop(JsonLineWriter& out) : out_(out) {}

  // The answer of the next save dialog; nothing means cancelled.
  void queueSavePanel(std::optional<Path> answer) { panels_.push_back(std::move(answer)); }
  void setFrontmost(std::optional<std::string> id) { frontmost_ = std::move(id); }

  void openURL(const std::string& url) override;
  void openFile(const Path& path) override;
  void reveal(const Path& path) override;
  Status trash(const Path& path) override;
  Status setClipboard(const std::string& text, const std::string& html) override;
  bool setClipboardImage(const Path& path) override;
  void showWindow() override;
  void hideWindow() override;
  void quit() override;
  void chooseSavePath(const SaveDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override;
  std::optional<std::string> frontmostApplication() override { return frontmost_; }

  // Called when the app asks to end.
  void onQuit(std::function<void()> handler) { quitHandler_ = std::move(handler); }

 private:
  void action(const char* name, Json fields = Json::object());

  JsonLineWriter& out_;
  std::deque<std::optional<Path>> panels_;
  std::optional<std::string> frontmost_;
  std::function<void()> quitHandler_;
};

// The page of the headless driver: turns each event script back into its
// name and payload and reports it as an {"event":NAME,"payload":P} line.
class HeadlessPage final : public WebPage {
 public:
  explicit HeadlessPage(JsonLineWriter& out) : out_(out) {}
  void evaluateScript(const std::string& script) override;

  // The {"name","payload"} object an event script carries; nothing when the
  // script is not an event script.
  static std::optional<Json> eventOfScript(const std::string& script);

 private:
  JsonLineWriter& out_;
};

}  // namespace pagelark
