#include "browser_host/framing.h"

#include <algorithm>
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
  size_t dropped = std::min(skipping_, size);
  skipping_ -= dropped;
  data += dropped;
  size -= dropped;
  if (size == 0) return;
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
  while (!failed_ && skipping_ == 0 && pending() >= sizeof length) {
    std::memcpy(&length, buffer_.data() + start_, sizeof length);
    if (length <= maxFrameBytes) {
      if (pending() < sizeof length + length) return std::nullopt;
      std::string message = buffer_.substr(start_ + sizeof length, length);
      start_ += sizeof length + length;
      return message;
    }
    if (length > skipUpTo_) {
      failed_ = true;
      return std::nullopt;
    }
    // The message's bytes received so far go now, the rest as they come.
    size_t present = std::min<size_t>(pending() - sizeof length, length);
    start_ += sizeof length + present;
    skipping_ = length - present;
    ++skipped_;
  }
  return std::nullopt;
}

}  // namespace pagelark::browserlink
