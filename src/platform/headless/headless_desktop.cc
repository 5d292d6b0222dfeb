/*
 * Stands in for a real desktop and web page by reporting what the app asks of them as JSON lines.
 * Desktop requests go through action(), while page scripts are first turned back into the event
 * they carry. Both end in a JsonLineWriter held by reference, which must outlive them; sharing one
 * keeps their lines whole and in order.
 */
#include "platform/headless/headless_desktop.h"

#include "platform/gio_services.h"
#include "store/image_decode.h"

namespace pagelark {

void JsonLineWriter::write(const Json& line) {
  // Invalid UTF-8 is replaced, since the strict default of dump() would throw on it.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The lock spans text, newline and flush, so lines from two threads cannot mix.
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

void HeadlessDesktop::reveal(const Path& path) { action("reveal", {{"path", path.string()}}); }

Status HeadlessDesktop::trash(const Path& path) {
  action("trash", {{"path", path.string()}});
  return gio::trash(path);
}

Status HeadlessDesktop::setClipboard(const std::string& text, const std::string& html) {
  action("clipboard", {{"text", text}, {"html", html}});
  return {};
}

bool HeadlessDesktop::setClipboardImage(const Path& path) {
  if (!image::fileDecodesAsImage(path)) return false;
  action("clipboard", {{"image", path.string()}});
  return true;
}

void HeadlessDesktop::showWindow() { action("showWindow"); }

void HeadlessDesktop::hideWindow() { action("hideWindow"); }

void HeadlessDesktop::quit() {
  action("quit");
  if (quitHandler_) quitHandler_();
}

void HeadlessDesktop::chooseSavePath(const SaveDialogRequest&,
                                     std::function<void(std::optional<Path>)> done) {
  // An empty queue leaves this unset, which gives the same answer as a cancelled dialog.
  std::optional<Path> answer;
  if (!panels_.empty()) {
    answer = std::move(panels_.front());
    panels_.pop_front();
  }
  done(std::move(answer));
}

std::optional<Json> HeadlessPage::eventOfScript(const std::string& script) {
  static constexpr std::string_view head = "window.__pagelarkEvent(";
  static constexpr std::string_view middle = ".name, ";
  static constexpr std::string_view tail = ".payload)";
  size_t fixed = head.size() + middle.size() + tail.size();
  // The size check comes first because the unsigned subtraction would wrap on a shorter script. An
  // odd remainder cannot hold two equal copies.
  if (script.size() < fixed || (script.size() - fixed) % 2 != 0) return std::nullopt;
  // The script holds the same JSON text twice, so its length follows from the total: with 39 fixed
  // characters, a script of 63 carries two copies of 12. Searching for the middle part instead
  // could stop at the same characters inside the payload.
  size_t length = (script.size() - fixed) / 2;
  std::string_view text(script);
  if (!text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
  std::string_view first = text.substr(head.size(), length);
  if (text.substr(head.size() + length, middle.size()) != middle) return std::nullopt;
  std::string_view second = text.substr(head.size() + length + middle.size(), length);
  if (first != second) return std::nullopt;
  return parseJson(first);
}

void HeadlessPage::evaluateScript(const std::string& script) {
  std::optional<Json> event = eventOfScript(script);
  Json line = Json::object();
  if (event && event->is_object() && event->contains("name")) {
    line["event"] = (*event)["name"];
    line["payload"] = event->contains("payload") ? (*event)["payload"] : Json();
  } else {
    line["script"] = script;
  }
  out_.write(line);
}

}  // namespace pagelark
