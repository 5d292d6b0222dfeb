#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/document.h"

namespace pagelark {

// Encodes one document after another exactly as encodeDocument does, but
// keeps the text of every chapter it encoded: a chapter equal to the one of
// the same id in the previous document is copied, not escaped and checked
// again. A save while typing in one chapter of a long document thus costs
// comparing the texts and copying the bytes, not encoding all of them.
class DocumentEncoder {
 public:
  // The bytes stay valid until the next call; the buffer that holds them is
  // kept from call to call, so that writing them does not first fault in
  // megabytes of new memory.
  std::string_view encode(const NoteDocument& document);

 private:
  struct Encoded {
    Chapter chapter;
    std::string text;
    // The call that last used this entry; entries of older calls are gone
    // from the document and are dropped at the end of a call.
    unsigned long use = 0;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  // By id, kept from call to call so that an unchanged chapter costs a
  // lookup and a comparison, not a new entry. A chapter whose id came
  // earlier in the same document (which a valid one never has) is encoded
  // apart.
  std::unordered_map<std::string, Encoded, Hash, std::equal_to<>> kept_;
  unsigned long use_ = 0;
  std::string out_;
};

}  // namespace pagelark
