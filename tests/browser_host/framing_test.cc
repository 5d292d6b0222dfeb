#include "browser_host/framing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pagelark::browserlink {
namespace {

TEST(BrowserFraming, MessagesSplitAnywhereComeOutWhole) {
  std::string stream = frame(R"({"a":1})") + frame("") + frame(std::string(70000, 'x'));
  // Fed one byte at a time, then all at once: the same three messages.
  for (size_t chunk : {size_t{1}, stream.size()}) {
    FrameReader reader;
    std::vector<std::string> messages;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      reader.feed(stream.data() + at, std::min(chunk, stream.size() - at));
      while (auto message = reader.next()) messages.push_back(*message);
    }
    ASSERT_EQ(messages.size(), 3u) << "chunk " << chunk;
    EXPECT_EQ(messages[0], R"({"a":1})");
    EXPECT_EQ(messages[1], "");
    EXPECT_EQ(messages[2].size(), 70000u);
    EXPECT_EQ(reader.pending(), 0u);
  }
}

TEST(BrowserFraming, LengthIsInTheMachinesByteOrder) {
  std::string framed = frame("hey");
  uint32_t length;
  std::memcpy(&length, framed.data(), 4);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(framed.substr(4), "hey");
}

TEST(BrowserFraming, OversizedLengthPoisonsTheReader) {
  FrameReader reader;
  uint32_t length = maxFrameBytes + 1;
  char header[4];
  std::memcpy(header, &length, 4);
  reader.feed(header, 4);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
  std::string later = frame("{}");
  reader.feed(later.data(), later.size());
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace pagelark::browserlink
