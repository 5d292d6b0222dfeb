// The browser link's reading side never crashes on what a browser or a
// host sends, and whatever it accepts survives a round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser_host/framing.h"
#include "browser_host/host_core.h"
#include "browser_host/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pagelark::browserlink;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto answer = parseAnswer(text)) {
    auto again = parseAnswer(encodeAnswer(*answer));
    if (!again || !(*again == *answer)) std::abort();
  }
  if (auto request = parseRequest(text)) {
    auto again = parseRequest(encodeRequest(*request));
    if (!again || again->at != request->at || again->waitMs != request->waitMs) std::abort();
  }

  // The same bytes as a stream from the browser, in uneven pieces.
  FrameReader reader;
  HostCore core(1);
  HostCore::Output out;
  core.clientRequest(1, encodeRequest({std::nullopt, 100}), 0, out);
  for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 2 + 1) {
    reader.feed(text.data() + at, std::min(piece, size - at));
    while (auto message = reader.next()) core.browserMessage(*message, 10, out);
  }
  core.tick(1000, out);
  return 0;
}
