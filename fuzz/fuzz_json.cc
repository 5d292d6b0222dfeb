// Any bytes as a JSON text from a file or the page: the depth is judged
// while the text is read, so no value deeper than allowed is ever built,
// and whatever is accepted prints and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pagelark;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t limit : {std::size_t(0), std::size_t(3), kMaxJsonNesting}) {
    std::optional<Json> value = parseJson(text, limit);
    if (value && nestedDeeperThan(*value, limit)) std::abort();
    bool pruned = false;
    std::optional<Json> kept = parseJsonPruned(text, limit, pruned);
    if (kept.has_value() != (value.has_value() || pruned)) std::abort();
    if (kept && nestedDeeperThan(*kept, limit)) std::abort();
    if (value) {
      std::optional<std::string> printed = dumpJson(*value);
      if (!printed) std::abort();
      std::optional<Json> again = parseJson(*printed, limit);
      if (!again || *again != *value) std::abort();
    }
  }
  return 0;
}
