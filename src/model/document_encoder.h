#pragma once

#include <string>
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
  std::string encode(const NoteDocument& document);

 private:
  struct Encoded {
    Chapter chapter;
    std::string text;
  };
  // By id, from the document encoded last.
  std::unordered_map<std::string, Encoded> previous_;
};

}  // namespace pagelark
