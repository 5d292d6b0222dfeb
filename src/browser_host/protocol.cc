/*
 * Converts the link's messages between JSON text and the structs that the extension, the host and
 * its clients exchange. Each parser follows one path: JsonValue::parse, a check of "type", then
 * the members one at a time, and a member of the wrong type refuses the whole message. Members it
 * does not look for are ignored. The encoders join text directly and pass page strings through
 * quoteJson. Member names are spelled out on both sides, so an encoder and its parser must change
 * together.
 */
#include "browser_host/protocol.h"

#include <algorithm>

#include "browser_host/json_value.h"
#include "text/utf8_sequence.h"

namespace pagelark::browserlink {
namespace {

// Serves both the extension's message, whose state members sit beside "type", and the states
// nested in an answer. "at" and "focused" are required; "page" may be null or absent.
std::optional<BrowserState> stateFrom(const JsonValue& object) {
  if (!object.isObject()) return std::nullopt;
  BrowserState state;
  const JsonValue* at = object.find("at");
  const JsonValue* focused = object.find("focused");
  const JsonValue* page = object.find("page");
  if (!at || !at->integer() || !focused || !focused->isBool()) return std::nullopt;
  state.at = *at->integer();
  state.focused = focused->boolean();
  if (page && !page->isNull()) {
    const JsonValue* url = page->find("url");
    const JsonValue* title = page->find("title");
    // find() gives nullptr on anything but an object, so a page that is a number or a string is
    // refused here as well.
    if (!url || !url->isString() || (title && !title->isString())) return std::nullopt;
    // A page without an address says nothing about where a screenshot came from.
    if (!url->string().empty() && url->string().size() <= maxUrlBytes) {
      std::string text = validUtf8(title ? title->string() : std::string());
      // The title is cut after the replacement, not before, because U+FFFD takes three bytes and
      // can make the text longer.
      state.page = Page{validUtf8(url->string()), std::string(text::utf8Prefix(text, maxTitleBytes))};
    }
  }
  return state;
}

std::string stateJson(const BrowserState& state) {
  std::string out = "{\"at\":" + std::to_string(state.at) + ",\"focused\":" + (state.focused ? "true" : "false");
  if (state.page) {
    out += ",\"page\":{\"url\":" + quoteJson(state.page->url) + ",\"title\":" + quoteJson(state.page->title) + "}}";
  } else {
    out += ",\"page\":null}";
  }
  return out;
}

// Also false when the message is not an object, so the parsers need no separate check for that.
bool hasType(const JsonValue& message, std::string_view type) {
  const JsonValue* value = message.find("type");
  return value && value->isString() && value->string() == type;
}

// The parsers read null like an absent member for the fields written with this.
std::string optionalNumber(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "null"; }

}  // namespace

std::string validUtf8(std::string_view text) { return text::withReplacements(text); }

std::optional<ExtensionState> parseExtensionMessage(std::string_view json) {
  auto message = JsonValue::parse(json);
  if (!message || !hasType(*message, "state")) return std::nullopt;
  auto state = stateFrom(*message);
  if (!state) return std::nullopt;
  ExtensionState out{*state, std::nullopt};
  if (const JsonValue* id = message->find("id")) {
    // Unlike "at" in a request, an "id" that is present must be a whole number; null refuses the
    // message.
    if (!id->integer()) return std::nullopt;
    out.answers = *id->integer();
  }
  return out;
}

// An id echoed by the extension is read back through JsonValue::integer, so it must stay within
// 2^53 to be matched.
std::string encodeExtensionQuery(int64_t id) { return "{\"type\":\"query\",\"id\":" + std::to_string(id) + "}"; }

std::string encodeRequest(const StateRequest& request) {
  return "{\"type\":\"ask\",\"at\":" + optionalNumber(request.at) + ",\"waitMs\":" + std::to_string(request.waitMs) +
         "}";
}

std::optional<StateRequest> parseRequest(std::string_view json) {
  auto message = JsonValue::parse(json);
  if (!message || !hasType(*message, "ask")) return std::nullopt;
  StateRequest request;
  if (const JsonValue* at = message->find("at"); at && !at->isNull()) {
    if (!at->integer()) return std::nullopt;
    request.at = *at->integer();
  }
  if (const JsonValue* wait = message->find("waitMs")) {
    if (!wait->integer()) return std::nullopt;
    // An excessive wait is limited, not refused: 5000 becomes 2000 and -1 becomes 0. Without
    // "waitMs" the default of 0 stays.
    request.waitMs = std::clamp<int64_t>(*wait->integer(), 0, maxWaitMs);
  }
  return request;
}

std::string encodeAnswer(const StateAnswer& answer) {
  return "{\"type\":\"answer\",\"browserPid\":" + std::to_string(answer.browserPid) +
         ",\"stale\":" + (answer.stale ? "true" : "false") +
         ",\"state\":" + (answer.state ? stateJson(*answer.state) : "null") +
         ",\"lastFocused\":" + (answer.lastFocused ? stateJson(*answer.lastFocused) : "null") +
         ",\"lastFocusedUntil\":" + optionalNumber(answer.lastFocusedUntil) +
         ",\"focusedAgainAt\":" + optionalNumber(answer.focusedAgainAt) + "}";
}

std::optional<StateAnswer> parseAnswer(std::string_view json) {
  auto message = JsonValue::parse(json);
  if (!message || !hasType(*message, "answer")) return std::nullopt;
  StateAnswer answer;
  const JsonValue* pid = message->find("browserPid");
  const JsonValue* stale = message->find("stale");
  if (!pid || !pid->integer() || !stale || !stale->isBool()) return std::nullopt;
  answer.browserPid = *pid->integer();
  answer.stale = stale->boolean();
  // Each target points into `answer`, so assigning through it fills the field itself. Absent or
  // null leaves the field empty, but a malformed state refuses the whole answer.
  for (auto [key, target] : {std::pair{"state", &answer.state}, std::pair{"lastFocused", &answer.lastFocused}}) {
    const JsonValue* value = message->find(key);
    if (!value || value->isNull()) continue;
    *target = stateFrom(*value);
    if (!*target) return std::nullopt;
  }
  for (auto [key, target] :
       {std::pair{"lastFocusedUntil", &answer.lastFocusedUntil}, std::pair{"focusedAgainAt", &answer.focusedAgainAt}}) {
    const JsonValue* value = message->find(key);
    if (!value || value->isNull()) continue;
    // Zero is a valid time here; only a value that is no exact whole number is refused.
    if (!value->integer()) return std::nullopt;
    *target = *value->integer();
  }
  return answer;
}

}  // namespace pagelark::browserlink
