#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "ports/desktop.h"

namespace pagelark {

// The desktop without a window, for the headless driver and the app's
// tests alike: it records every action the app asks for, answers dialogs
// from queues that its owner fills, and keeps what is put on the clipboard.
// Moving to the Trash is real (the freedesktop Trash under the XDG data
// home) unless the owner says otherwise.
//
// Each action is kept in `actions` in a short form ("openURL https://…",
// "trash /x", "savePanel name.pdf") and, except for dialogs, handed to the
// `reported` callback as a {"platform":ACTION,...} object: the form in
// which the headless driver prints it.
class RecordingDesktop : public Desktop {
 public:
  RecordingDesktop();

  // Every action in its short form, oldest first, while `keepsActions`.
  std::vector<std::string> actions;
  bool keepsActions = true;
  // The answers of the next file dialogs, save or open; nothing means
  // cancelled. An answer no dialog used stays for the next one.
  std::deque<std::optional<Path>> fileDialogs;
  // The answers of the next folder choosers; nothing means cancelled.
  std::deque<std::optional<Path>> folderChoosers;
  // What the last save dialog was asked with.
  std::optional<SaveDialogRequest> lastSaveRequest;
  // The application the desktop reports in front.
  std::optional<std::string> frontmost;
  // What the clipboard holds: text and HTML, or an image's bytes (as put
  // there, not converted), which text replaces.
  std::string clipboardText, clipboardHtml;
  std::optional<std::string> clipboardImage;
  // A clipboard that refuses text and HTML, or images.
  bool refuseClipboard = false;
  bool refuseClipboardImage = false;
  // How a file is moved to the Trash; the freedesktop Trash unless replaced.
  std::function<Status(const Path&)> trashWith;
  // Receives each action as a {"platform":ACTION,...} object.
  std::function<void(const Json&)> reported;
  // The answers of the next screenshot requests when `screenshotWith` is
  // not set; with none left, no screenshot service answers.
  std::deque<DesktopScreenshot> screenshots;
  // Takes the screenshots instead of the queue (the headless driver asks
  // the desktop's portal).
  std::function<void(std::function<void(DesktopScreenshot)>)> screenshotWith;
  // Runs after the app asked to end.
  std::function<void()> onQuit;

  void openURL(const std::string& url) override;
  void openFile(const Path& path) override;
  void reveal(const Path& path, OnFailure onFailure) override;
  Status trash(const Path& path) override;
  Status setClipboard(const std::string& text, const std::string& html) override;
  // Takes only bytes that decode as an image.
  void setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) override;
  void readClipboardImage(std::function<void(std::optional<std::string>)> done) override;
  void showWindow() override;
  void revealWindow() override;
  void hideWindow() override;
  void quit() override;
  void chooseSavePath(const SaveDialogRequest& request, std::function<void(std::optional<Path>)> done) override;
  void chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) override;
  void chooseOpenPath(const OpenDialogRequest& request, std::function<void(std::optional<Path>)> done) override;
  void takeScreenshot(std::function<void(DesktopScreenshot)> done) override;
  std::optional<std::string> frontmostApplication() override { return frontmost; }

 private:
  void keep(std::string entry);
  // Keeps `entry` and reports `line` (a {"platform":...} object).
  void record(std::string entry, Json line);
  static std::optional<Path> next(std::deque<std::optional<Path>>& answers);
};

}  // namespace pagelark
