#include "base/json.h"

#include <vector>

namespace pagelark {

std::optional<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool nestedDeeperThan(const Json& value, std::size_t levels) {
  struct Level {
    Json::const_iterator next;
    Json::const_iterator end;
  };
  std::vector<Level> open;
  auto enter = [&](const Json& item) {
    if (!item.is_structured()) return true;
    if (open.size() == levels) return false;
    open.push_back({item.cbegin(), item.cend()});
    return true;
  };
  if (!enter(value)) return true;
  while (!open.empty()) {
    Level& top = open.back();
    if (top.next == top.end) {
      open.pop_back();
      continue;
    }
    const Json& child = *top.next;
    ++top.next;
    if (!enter(child)) return true;
  }
  return false;
}

std::optional<std::string> dumpJson(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace pagelark
