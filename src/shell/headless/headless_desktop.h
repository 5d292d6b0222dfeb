#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "ports/desktop.h"
#include "ports/page.h"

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
// freedesktop Trash under the XDG data home); file dialogs and folder choosers
// answer from queues that the driver fills.
class HeadlessDesktop final : public Desktop {
 public:
  explicit HeadlessDesktop(JsonLineWriter& out) : out_(out) {}

  // The answer of the next file dialog, save or open; nothing means
  // cancelled.
  void queueSavePanel(std::optional<Path> answer) { panels_.push_back(std::move(answer)); }
  // The answer of the next folder chooser; nothing means cancelled.
  void queueFolderChooser(std::optional<Path> answer) { folders_.push_back(std::move(answer)); }
  // Drops the answers no dialog has used.
  void clearSavePanels() { panels_.clear(); }
  void setFrontmost(std::optional<std::string> id) { frontmost_ = std::move(id); }

  void openURL(const std::string& url) override;
  void openFile(const Path& path) override;
  void reveal(const Path& path, OnFailure onFailure) override;
  Status trash(const Path& path) override;
  Status setClipboard(const std::string& text, const std::string& html) override;
  void setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) override;
  // Answers the bytes of the image last put on the clipboard with
  // setClipboardImage (as stored, not converted), or nothing.
  void readClipboardImage(std::function<void(std::optional<std::string>)> done) override;
  void showWindow() override;
  void revealWindow() override;
  void hideWindow() override;
  void quit() override;
  void chooseSavePath(const SaveDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override;
  void chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) override;
  void chooseOpenPath(const OpenDialogRequest& request,
                      std::function<void(std::optional<Path>)> done) override;
  std::optional<std::string> frontmostApplication() override { return frontmost_; }
  // With the Linux page lookup, the process in front comes from the X
  // display ($DISPLAY), not from the driver.
  void useDisplayForFrontmost() { displayFrontmost_ = true; }
  std::optional<std::int64_t> frontmostProcess() override;

  // Called when the app asks to end.
  void onQuit(std::function<void()> handler) { quitHandler_ = std::move(handler); }

 private:
  void action(const char* name, Json fields = Json::object());
  std::optional<Path> nextPanel();

  JsonLineWriter& out_;
  std::deque<std::optional<Path>> panels_;
  std::deque<std::optional<Path>> folders_;
  std::optional<std::string> frontmost_;
  bool displayFrontmost_ = false;
  std::optional<std::string> clipboardImage_;
  std::function<void()> quitHandler_;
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
