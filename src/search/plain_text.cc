/*
 * Turns HTML into plain text for search. plainTextOfHtml() has libxml2 parse the markup, walks the
 * tree with a TextCollector and passes the result through cleanText(), which also serves text that
 * was never HTML. The collector writes a separator just before the next visible character, so its
 * text neither starts nor ends with one.
 */
#include "search/plain_text.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <unordered_set>

#include "base/glib_handles.h"

namespace pagelark::search {
namespace {

bool isHidden(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {"head",  "script",   "style",
                                                             "title", "template", "noscript"};
  return names.count(name) > 0;
}

// Elements whose text reads as a paragraph of its own.
bool isBlock(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "address",    "article", "aside",  "blockquote", "dd",  "details", "div",    "dl",  "dt",
      "figcaption", "figure",  "footer", "h1",         "h2",  "h3",      "h4",     "h5",  "h6",
      "header",     "hr",      "li",     "main",       "nav", "ol",      "p",      "pre", "section",
      "summary",    "table",   "tr",     "td",         "th",  "ul",      "caption"};
  return names.count(name) > 0;
}

class TextCollector {
 public:
  void walk(const xmlNode* node) {
    for (; node; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content) words(reinterpret_cast<const char*>(node->content));
      } else if (node->type == XML_ELEMENT_NODE) {
        std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
        // Both name sets hold lower-case entries, so the name is folded before the lookups.
        for (char& c : name) c = char(g_ascii_tolower(c));
        if (isHidden(name)) continue;
        if (name == "br") {
          breakLine();
          continue;
        }
        bool block = isBlock(name);
        if (block) breakLine();
        walk(node->children);
        if (block) breakLine();
      }
    }
  }

  std::string finish() { return std::move(out_); }

 private:
  // Appends `text` with its white space collapsed into single spaces.
  void words(std::string_view text) {
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        // The flag outlives this call, so white space on both sides of an inline element's edge
        // still gives one space.
        pendingSpace_ = true;
        continue;
      }
      // A break outranks a space: "a " ending one paragraph and "b" opening the next give "a", a
      // line feed and "b".
      if (pendingBreak_ && !out_.empty()) {
        out_ += '\n';
      } else if (pendingSpace_ && !out_.empty()) {
        out_ += ' ';
      }
      pendingBreak_ = pendingSpace_ = false;
      out_ += c;
    }
  }

  void breakLine() { pendingBreak_ = true; }

  std::string out_;
  bool pendingSpace_ = false;
  bool pendingBreak_ = false;
};

}  // namespace

std::string cleanText(std::string_view text) {
  glib::Text valid(g_utf8_make_valid(text.data(), gssize(text.size())));
  std::string out;
  out.reserve(text.size());
  for (const char* p = valid.get(); *p; ++p) {
    // Without the unsigned cast, where char is signed, the bytes of multi-byte characters would be
    // negative and dropped as control characters.
    auto c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) continue;
    out += char(c);
  }
  return out;
}

std::string plainTextOfHtml(std::string_view html) {
  // htmlReadMemory() takes its length as an int, so longer input is turned away before the cast
  // below.
  if (html.empty() || html.size() > size_t(INT_MAX)) return {};
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOBLANKS;
  glib::Handle<xmlDoc, xmlFreeDoc> doc(htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8", options));
  if (!doc) return {};
  TextCollector collector;
  collector.walk(doc->children);
  // Cleaning comes after parsing, so it also covers characters that were written as entities.
  return cleanText(collector.finish());
}

}  // namespace pagelark::search
