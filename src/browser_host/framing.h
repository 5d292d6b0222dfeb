#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark::browserlink {

// Browsers speak to a native messaging host in frames: a 32-bit length in
// the machine's own byte order, then that many bytes of UTF-8 JSON. The
// host's local socket uses the same frames.
inline constexpr size_t maxFrameBytes = 1024 * 1024;

std::string frame(std::string_view message);

// Collects bytes as they arrive and hands out whole messages. A length
// above maxFrameBytes poisons the reader: the peer is not speaking this
// protocol and the connection should be dropped.
class FrameReader {
 public:
  void feed(const char* data, size_t size);
  // The next whole message, if one has arrived.
  std::optional<std::string> next();
  bool failed() const { return failed_; }
  // Bytes received that do not yet form a whole message.
  size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
  bool failed_ = false;
};

}  // namespace pagelark::browserlink
