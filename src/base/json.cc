/*
 * Turns JSON text into values and back with a bound on nesting. Parser events feed a builder that
 * holds a stack of open containers, and containers past the limit are counted instead of built,
 * leaving a null in their place. The strict parse runs the pruning one and rejects its result if
 * anything was cut. The depth check on a finished value keeps its own stack in the same way.
 */
#include "base/json.h"

#include <vector>

namespace pagelark {

namespace {

// Builds the value from the parser's events, which come without recursion,
// and skips every array and object below the allowed depth: a value tens of
// thousands of levels deep would overflow the stack the moment it is
// copied, compared or freed.
class DepthLimitedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit DepthLimitedBuilder(std::size_t maxNesting) : maxNesting_(maxNesting) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& value) override {
    // Keys inside a skipped container are dropped: with a limit of 1, {"a":{"b":1}} must still
    // have "a" here when the null is placed.
    if (skipped_ == 0) keys_.back() = std::move(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  Json& root() { return root_; }
  bool pruned() const { return pruned_; }

 private:
  // Places a finished value in the innermost open container; the pointer
  // stays valid while that container is open, since only it grows.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // A repeated key finds its existing slot, so the last value wins.
    Json& slot = parent[keys_.back()];
    slot = std::move(value);
    return &slot;
  }

  bool put(Json value) {
    if (skipped_ == 0) place(std::move(value));
    return true;
  }

  bool open(Json container) {
    // With a limit of 1, [[[1]],2] opens the outer array, counts the next two up to 2, drops the
    // 1, and ends as [null,2].
    if (skipped_ > 0 || open_.size() == maxNesting_) {
      ++skipped_;
      pruned_ = true;
      return true;
    }
    open_.push_back(place(std::move(container)));
    // Arrays get an unused entry too, so that keys_ and open_ pop together.
    keys_.emplace_back();
    return true;
  }

  bool close() {
    if (skipped_ > 0) {
      // Only the end of the outermost skipped container leaves a null; its parent is still the
      // innermost open one.
      if (--skipped_ == 0) place(Json(nullptr));
      return true;
    }
    open_.pop_back();
    keys_.pop_back();
    return true;
  }

  std::size_t maxNesting_;
  Json root_;
  std::vector<Json*> open_;
  std::vector<std::string> keys_;
  std::size_t skipped_ = 0;
  bool pruned_ = false;
};

}  // namespace

std::optional<Json> parseJsonPruned(std::string_view text, std::size_t maxNesting, bool& pruned) {
  DepthLimitedBuilder builder(maxNesting);
  // Stays false when the parse fails, even if something was skipped before the error.
  pruned = false;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  pruned = builder.pruned();
  return std::move(builder.root());
}

std::optional<Json> parseJson(std::string_view text, std::size_t maxNesting) {
  bool pruned = false;
  std::optional<Json> value = parseJsonPruned(text, maxNesting, pruned);
  if (pruned) return std::nullopt;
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
    // Advance before entering the child: the push may reallocate `open` and leave `top` dangling.
    ++top.next;
    if (!enter(child)) return true;
  }
  return false;
}

std::optional<std::string> dumpJson(const Json& value) {
  try {
    // The strict handler throws on invalid UTF-8, which becomes an empty result here; valid
    // non-ASCII text is written unescaped.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace pagelark
