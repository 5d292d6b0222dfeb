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
  // Whatever a page's address and title hold, what the link keeps is valid
  // UTF-8 of a bounded size, so it always fits into a note.
  auto checkPage = [](const std::optional<BrowserState>& state) {
    if (!state || !state->page) return;
    const Page& page = *state->page;
    if (page.url.size() > maxUrlBytes || page.title.size() > maxTitleBytes) std::abort();
    if (validUtf8(page.url) != page.url || validUtf8(page.title) != page.title) std::abort();
  };
  if (auto state = parseExtensionMessage(text)) checkPage(state->state);
  if (auto answer = parseAnswer(text)) {
    checkPage(answer->state);
    checkPage(answer->lastFocused);
  }
  if (auto request = parseRequest(text)) {
    auto again = parseRequest(encodeRequest(*request));
    if (!again || again->at != request->at || again->waitMs != request->waitMs) std::abort();
  }

  // The same bytes as a stream from the browser, in uneven pieces, read as
  // the host reads it: a message too long to keep is read past, never kept.
  FrameReader reader(maxBrowserFrameBytes);
  HostCore core(1);
  HostCore::Output out;
  core.clientRequest(1, encodeRequest({std::nullopt, 100}), 0, out);
  for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 2 + 1) {
    reader.feed(text.data() + at, std::min(piece, size - at));
    while (auto message = reader.next()) core.browserMessage(*message, 10, out);
    if (reader.pending() > sizeof(uint32_t) + maxFrameBytes) std::abort();
  }
  core.tick(1000, out);
  return 0;
}
