/*
 * Prints JSON values as whole lines for the headless driver and can take the frontmost process
 * from the X display.
 */
#include "shell/headless/headless_desktop.h"

#include "os/x11_frontmost.h"

namespace pagelark {

void JsonLineWriter::write(const Json& line) {
  // Invalid UTF-8 is replaced rather than thrown on; dumping happens before the lock is taken.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void HeadlessPage::sendEvent(std::string_view name, const Json& payload) {
  out_.write(Json{{"event", name}, {"payload", payload}});
}

std::optional<std::int64_t> HeadlessDesktop::frontmostProcess() {
  if (!displayFrontmost_) return std::nullopt;
  return x11::frontmostProcessOn(nullptr);
}

}  // namespace pagelark
