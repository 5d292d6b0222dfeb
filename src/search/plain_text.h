#pragma once

#include <string>
#include <string_view>

namespace pagelark::search {

// The readable text of a chapter's HTML, as a search sees it: entities
// decoded; scripts, styles and comments left out; block elements and line
// breaks separated by a line feed; runs of white space collapsed to one
// space; control characters removed. Text that cannot be parsed as HTML
// gives "".
std::string plainTextOfHtml(std::string_view html);

// `text` with control characters (other than line feed and tab) removed
// and bytes that are not UTF-8 replaced by U+FFFD. Every text put into the
// index passes through here: the index's highlight markers are control
// characters, so they can never occur in indexed text.
std::string cleanText(std::string_view text);

}  // namespace pagelark::search
