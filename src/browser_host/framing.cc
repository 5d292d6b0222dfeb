#include "browser_host/framing.h"

#include <cstring>

namespace pagelark::browserlink {

std::string frame(std::string_view message) {
  uint32_t length = static_cast<uint32_t>(message.size());
  std::string out(sizeof length, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  out.append(message);
  return out;
}

void FrameReader::feed(const char* data, size_t size) {
  if (failed_) return;
  // Drop what was consumed before growing, so a long-lived connection does
  // not keep every message it ever received.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 64 * 1024) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<std::string> FrameReader::next() {
  uint32_t length;
  if (failed_ || pending() < sizeof length) return std::nullopt;
  std::memcpy(&length, buffer_.data() + start_, sizeof length);
  if (length > maxFrameBytes) {
    failed_ = true;
    return std::nullopt;
  }
  if (pending() < sizeof length + length) return std::nullopt;
  std::string message = buffer_.substr(start_ + sizeof length, length);
  start_ += sizeof length + length;
  return message;
}

}  // namespace pagelark::browserlink
