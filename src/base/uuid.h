#pragma once

#include <string>

namespace pagelark {

// A new random UUID in its canonical 36-character form with upper-case
// hexadecimal digits, as used in every generated file and folder name.
std::string newUUID();

}  // namespace pagelark
