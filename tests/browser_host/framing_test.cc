/*
 * Checks the message framing from both ends: frame() puts a four-byte length before a payload, and
 * FrameReader takes bytes through feed() and gives back whole messages through next(). After a
 * feed, next() is called until it returns nothing, since one chunk may complete several messages
 * or none. A length above the limit passed to the constructor fails the reader, while a message
 * within that limit but too long to keep is read past and counted.
 */
#include "browser_host/framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pagelark::browserlink {
namespace {

TEST(BrowserFraming, MessagesSplitAnywhereComeOutWhole) {
  // The empty message must come out as a present but empty string, or the draining loop would take
  // it for the end of input. 70000 does not fit in 16 bits, so a length cut to two bytes would
  // show up as 4464.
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
  // One more than a default reader accepts. Only the header is fed, so the refusal rests on the
  // length alone and does not wait for a payload.
  uint32_t length = maxFrameBytes + 1;
  char header[4];
  std::memcpy(header, &length, 4);
  reader.feed(header, 4);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
  // Even a well-formed frame is not read after the failure: with a length that can't be used, the
  // reader has no way to tell where the next message starts.
  std::string later = frame("{}");
  reader.feed(later.data(), later.size());
  EXPECT_FALSE(reader.next());
}

// A browser may send a message longer than the host keeps; the host reads
// past it, however its bytes arrive, and takes the next one.
TEST(BrowserFraming, AnOverlongMessageFromTheBrowserIsReadPast) {
  struct Case {
    const char* name;
    size_t chunk;
  };
  std::string stream = frame("{}") + frame(std::string(maxFrameBytes + 1, 'x')) +
                       frame(std::string(maxFrameBytes * 2, 'y')) + frame(R"({"b":2})");
  // The piece sizes move the cuts around. With 7 bytes, the first piece holds the 6-byte frame of
  // "{}" and one byte of the next header, so a header too has to be put together from several
  // feeds.
  for (const Case& c : {Case{"all at once", stream.size()}, Case{"in 64 kB reads", 65536}, Case{"in odd pieces", 4099},
                        Case{"in tiny pieces", 7}}) {
    FrameReader reader(maxBrowserFrameBytes);
    std::vector<std::string> messages;
    for (size_t at = 0; at < stream.size(); at += c.chunk) {
      reader.feed(stream.data() + at, std::min(c.chunk, stream.size() - at));
      while (auto message = reader.next()) messages.push_back(*message);
      // At most one message of the largest kept size and its header may stay buffered, also when
      // the whole stream came in a single feed.
      EXPECT_LE(reader.pending(), maxFrameBytes + 4) << c.name;
    }
    EXPECT_FALSE(reader.failed()) << c.name;
    EXPECT_EQ(messages, (std::vector<std::string>{"{}", R"({"b":2})"})) << c.name;
    EXPECT_EQ(reader.skipped(), 2u) << c.name;
  }
}

TEST(BrowserFraming, ALengthNoBrowserSendsStillPoisonsTheHostsReader) {
  FrameReader reader(maxBrowserFrameBytes);
  uint32_t length = maxBrowserFrameBytes + 1;
  char header[4];
  std::memcpy(header, &length, 4);
  reader.feed(header, 4);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace pagelark::browserlink
