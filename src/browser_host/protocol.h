#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagelark::browserlink {

// The native messaging host's name, as the browsers look it up in their
// host manifest folders, and the extension's fixed identities.
inline constexpr const char* hostName = "org.pagelark.browser_host";
inline constexpr const char* chromiumExtensionId = "ppfdcihinnmpjpmjmkjhejnbhinpgpgc";
inline constexpr const char* firefoxExtensionId = "browser-link@pagelark.org";

// The longest a client may ask the host to wait for its browser.
inline constexpr int64_t maxWaitMs = 2000;

// What the link keeps of a page: an address longer than maxUrlBytes is no
// address (the page is left out: cut short it would lead elsewhere), a
// title is cut to maxTitleBytes at a character boundary, and bytes that are
// not UTF-8 become U+FFFD in both. A page's source in a note never needs
// more, and every state the host keeps and sends stays small.
inline constexpr size_t maxUrlBytes = 8192;
inline constexpr size_t maxTitleBytes = 1024;

// `text` as valid UTF-8, each part that does not decode replaced by U+FFFD.
std::string validUtf8(std::string_view text);

struct Page {
  std::string url;
  std::string title;
  friend bool operator==(const Page&, const Page&) = default;
};

// What a browser showed from `at` (milliseconds since 1970, wall clock) on:
// whether one of its windows had the focus, and the active tab of that (or
// the last focused) window. No page for a private window or an empty one.
struct BrowserState {
  int64_t at = 0;
  bool focused = false;
  std::optional<Page> page;
  // Same focus and page; the time does not count.
  bool sameView(const BrowserState& other) const { return focused == other.focused && page == other.page; }
  friend bool operator==(const BrowserState&, const BrowserState&) = default;
};

// extension -> host: {"type":"state","at":..,"focused":..,"page":{"url":..,"title":..}|null[,"id":n]}
struct ExtensionState {
  BrowserState state;
  // Set when the message answers the host's query with this id.
  std::optional<int64_t> answers;
};
std::optional<ExtensionState> parseExtensionMessage(std::string_view json);
// host -> extension: {"type":"query","id":n}
std::string encodeExtensionQuery(int64_t id);

// client -> host: {"type":"ask","at":ms|null,"waitMs":n}
struct StateRequest {
  // The moment whose state is wanted; absent means the present.
  std::optional<int64_t> at;
  // How long the host may wait for its browser to confirm, clamped to
  // [0, maxWaitMs]; 0 answers from memory at once.
  int64_t waitMs = 0;
};
std::string encodeRequest(const StateRequest& request);
std::optional<StateRequest> parseRequest(std::string_view json);

// host -> client: {"type":"answer","browserPid":n,"stale":b,"state":S|null,
//                  "lastFocused":S|null,"lastFocusedUntil":ms|null,
//                  "focusedAgainAt":ms|null}
struct StateAnswer {
  int64_t browserPid = 0;
  // The browser did not confirm its state within the wait: the answer comes
  // from what it reported before.
  bool stale = false;
  // The state current at the asked moment; absent when the host knew none
  // that early.
  std::optional<BrowserState> state;
  // The latest state up to the asked moment in which the browser had the
  // focus, and when it ended (absent while it still held at that moment).
  // A screenshot tool may take the focus just before its file appears.
  std::optional<BrowserState> lastFocused;
  std::optional<int64_t> lastFocusedUntil;
  // When the browser had the focus again after the asked moment, if it did
  // not have it then: a screenshot tool gives the focus back as it closes.
  std::optional<int64_t> focusedAgainAt = std::nullopt;
  friend bool operator==(const StateAnswer&, const StateAnswer&) = default;
};
std::string encodeAnswer(const StateAnswer& answer);
std::optional<StateAnswer> parseAnswer(std::string_view json);

}  // namespace pagelark::browserlink
