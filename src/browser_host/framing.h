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

// The longest message a browser sends a native messaging host (Chromium's
// limit; the extension itself never sends more than a few kB).
inline constexpr size_t maxBrowserFrameBytes = size_t(64) * 1024 * 1024;

// Collects bytes as they arrive and hands out whole messages. A length
// above maxFrameBytes is never kept. Up to `skipUpTo` such a message is
// read past without being stored (a browser may send one that large, and
// it must not end the link); a longer length poisons the reader: the peer
// is not speaking this protocol and the connection should be dropped.
class FrameReader {
 public:
  FrameReader() = default;
  explicit FrameReader(size_t skipUpTo) : skipUpTo_(skipUpTo) {}

  void feed(const char* data, size_t size);
  // The next whole message, if one has arrived.
  std::optional<std::string> next();
  bool failed() const { return failed_; }
  // Bytes received that do not yet form a whole message.
  size_t pending() const { return buffer_.size() - start_; }
  // Messages read past because they were too long.
  size_t skipped() const { return skipped_; }

 private:
  size_t skipUpTo_ = 0;
  std::string buffer_;
  size_t start_ = 0;
  bool failed_ = false;
  // Bytes of a skipped message still to come.
  size_t skipping_ = 0;
  size_t skipped_ = 0;
};

}  // namespace pagelark::browserlink
