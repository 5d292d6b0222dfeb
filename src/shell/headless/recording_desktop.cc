/*
 * Carries out desktop requests without a window by logging them, reporting them as JSON and
 * answering from state its owner sets. Most actions pass through record(), which feeds both the
 * log and the callback; dialogs use keep() alone and so are never reported. Answers come from the
 * queues or the clipboard fields, and the callbacks run before the call returns, except that a
 * screenshot handler decides its own timing.
 */
#include "shell/headless/recording_desktop.h"

#include "image/image_decode.h"
#include "os/gio_services.h"

namespace pagelark {

RecordingDesktop::RecordingDesktop() : trashWith([](const Path& path) { return gio::trash(path); }) {}

void RecordingDesktop::keep(std::string entry) {
  if (keepsActions) actions.push_back(std::move(entry));
}

// The two outputs are independent: turning keepsActions off stops the log growing but not the
// reports.
void RecordingDesktop::record(std::string entry, Json line) {
  keep(std::move(entry));
  if (reported) reported(line);
}

void RecordingDesktop::openURL(const std::string& url) {
  record("openURL " + url, {{"platform", "openURL"}, {"url", url}});
}

void RecordingDesktop::openFile(const Path& path) {
  record("openFile " + path.string(), {{"platform", "openFile"}, {"path", path.string()}});
}

// The failure callback is ignored, as nothing is really revealed.
void RecordingDesktop::reveal(const Path& path, OnFailure) {
  record("reveal " + path.string(), {{"platform", "reveal"}, {"path", path.string()}});
}

Status RecordingDesktop::trash(const Path& path) {
  // Recorded before the move is tried, so a failed move is logged as well.
  record("trash " + path.string(), {{"platform", "trash"}, {"path", path.string()}});
  return trashWith(path);
}

Status RecordingDesktop::setClipboard(const std::string& text, const std::string& html) {
  // A refusal is logged but not reported, and the old clipboard contents stay.
  if (refuseClipboard) {
    keep("clipboard refused");
    return fileError(FileError::unsupported);
  }
  record("clipboard", {{"platform", "clipboard"}, {"text", text}, {"html", html}});
  clipboardText = text;
  clipboardHtml = html;
  // Text replaces an image, so a later readClipboardImage() answers with nothing.
  clipboardImage.reset();
  return {};
}

void RecordingDesktop::setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) {
  // Refused or undecodable bytes answer false without any record, and the previous image stays.
  if (refuseClipboardImage || !image::decodesAsImage(bytes)) return done(false);
  record("clipboardImage " + source.string(), {{"platform", "clipboard"}, {"image", source.string()}});
  clipboardImage = std::move(bytes);
  done(true);
}

void RecordingDesktop::readClipboardImage(std::function<void(std::optional<std::string>)> done) {
  record("readClipboardImage", {{"platform", "readClipboardImage"}});
  done(clipboardImage);
}

void RecordingDesktop::showWindow() { record("showWindow", {{"platform", "showWindow"}}); }

void RecordingDesktop::revealWindow() { record("revealWindow", {{"platform", "revealWindow"}}); }

void RecordingDesktop::hideWindow() { record("hideWindow", {{"platform", "hideWindow"}}); }

void RecordingDesktop::quit() {
  record("quit", {{"platform", "quit"}});
  if (onQuit) onQuit();
}

// An empty queue and a queued empty answer both come back as nothing, which the dialogs treat as
// cancelled.
std::optional<Desktop::Path> RecordingDesktop::next(std::deque<std::optional<Path>>& answers) {
  if (answers.empty()) return std::nullopt;
  std::optional<Path> answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

void RecordingDesktop::chooseSavePath(const SaveDialogRequest& request, std::function<void(std::optional<Path>)> done) {
  lastSaveRequest = request;
  keep("savePanel " + request.suggestedName);
  done(next(fileDialogs));
}

void RecordingDesktop::chooseOpenPath(const OpenDialogRequest& request, std::function<void(std::optional<Path>)> done) {
  // Shares its queue with chooseSavePath(), so answers are used up in the order the dialogs are
  // asked, whichever kind they are.
  keep("openPanel " + request.title);
  done(next(fileDialogs));
}

void RecordingDesktop::chooseFolder(const std::string& title, std::function<void(std::optional<Path>)> done) {
  keep("folderChooser " + title);
  done(next(folderChoosers));
}

void RecordingDesktop::takeScreenshot(std::function<void(DesktopScreenshot)> done) {
  record("takeScreenshot", {{"platform", "takeScreenshot"}});
  // Once a handler is set, the queue is not consulted, and calling `done` becomes the handler's
  // task.
  if (screenshotWith) return screenshotWith(std::move(done));
  // With the queue empty, the default-constructed answer is delivered, so the caller still gets
  // its reply.
  DesktopScreenshot answer;
  if (!screenshots.empty()) {
    answer = std::move(screenshots.front());
    screenshots.pop_front();
  }
  done(std::move(answer));
}

}  // namespace pagelark
