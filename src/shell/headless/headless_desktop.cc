#include "shell/headless/headless_desktop.h"

#include "base/files.h"
#include "os/gio_services.h"
#include "os/x11_frontmost.h"
#include "image/image_decode.h"

namespace pagelark {

void JsonLineWriter::write(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void HeadlessDesktop::action(const char* name, Json fields) {
  Json line = Json::object();
  line["platform"] = name;
  for (auto& [key, value] : fields.items()) line[key] = value;
  out_.write(line);
}

void HeadlessDesktop::openURL(const std::string& url) { action("openURL", {{"url", url}}); }

void HeadlessDesktop::openFile(const Path& path) { action("openFile", {{"path", path.string()}}); }

void HeadlessDesktop::reveal(const Path& path, OnFailure) { action("reveal", {{"path", path.string()}}); }

Status HeadlessDesktop::trash(const Path& path) {
  action("trash", {{"path", path.string()}});
  return gio::trash(path);
}

Status HeadlessDesktop::setClipboard(const std::string& text, const std::string& html) {
  action("clipboard", {{"text", text}, {"html", html}});
  clipboardImage_.reset();
  return {};
}

void HeadlessDesktop::setClipboardImage(std::string bytes, const Path& source, std::function<void(bool)> done) {
  if (!image::decodesAsImage(bytes)) return done(false);
  action("clipboard", {{"image", source.string()}});
  clipboardImage_ = std::move(bytes);
  done(true);
}

void HeadlessDesktop::readClipboardImage(std::function<void(std::optional<std::string>)> done) {
  action("readClipboardImage");
  done(clipboardImage_);
}

void HeadlessDesktop::showWindow() { action("showWindow"); }

void HeadlessDesktop::revealWindow() { action("revealWindow"); }

void HeadlessDesktop::hideWindow() { action("hideWindow"); }

void HeadlessDesktop::quit() {
  action("quit");
  if (quitHandler_) quitHandler_();
}

void HeadlessDesktop::chooseSavePath(const SaveDialogRequest&,
                                     std::function<void(std::optional<Path>)> done) {
  done(nextPanel());
}

void HeadlessDesktop::chooseOpenPath(const OpenDialogRequest&,
                                     std::function<void(std::optional<Path>)> done) {
  done(nextPanel());
}

std::optional<std::filesystem::path> HeadlessDesktop::nextPanel() {
  std::optional<Path> answer;
  if (!panels_.empty()) {
    answer = std::move(panels_.front());
    panels_.pop_front();
  }
  return answer;
}

void HeadlessDesktop::chooseFolder(const std::string&, std::function<void(std::optional<Path>)> done) {
  std::optional<Path> answer;
  if (!folders_.empty()) {
    answer = std::move(folders_.front());
    folders_.pop_front();
  }
  done(std::move(answer));
}

void HeadlessPage::sendEvent(std::string_view name, const Json& payload) {
  out_.write(Json{{"event", name}, {"payload", payload}});
}

std::optional<std::int64_t> HeadlessDesktop::frontmostProcess() {
  if (!displayFrontmost_) return std::nullopt;
  return x11::frontmostProcessOn(nullptr);
}

}  // namespace pagelark
