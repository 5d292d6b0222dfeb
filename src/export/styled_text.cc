/*
 * Turns HTML or plain text into a StyledText, a list of blocks whose bytes are covered by runs of
 * one look each. For HTML, libxml2 builds a tree and Builder walks it depth first, keeping a stack
 * of styles so that a change made by an element reaches its descendants and ends with it.
 * Characters collect in one open block, which is closed wherever a block element begins or ends;
 * margins, indents and list markers wait in members until a block with content takes them. Plain
 * text skips the walk and becomes a single block with a single run.
 */
#include "export/styled_text.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include "base/glib_handles.h"

namespace pagelark::styled {
namespace {

// Valid UTF-8 without NUL characters, which the layout engine cannot take:
// both become U+FFFD.
std::string cleanText(std::string_view text) {
  // Lengths can change here: "a", NUL, "b" is 3 bytes going in and 5 coming out, so offsets have
  // to be taken from the result, not from the input.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  if (g_utf8_validate(out.data(), gssize(out.size()), nullptr)) return out;
  return glib::str(glib::Text(g_utf8_make_valid(out.data(), gssize(out.size()))));
}

// The value of the element's attribute `name`, when it has one. (libxml2's
// xmlFree is a variable, so no handle type can name it.)
std::optional<std::string> attribute(xmlNode* node, const char* name) {
  // xmlGetProp hands over a copy that the caller owns, so it is copied into the string before
  // being freed.
  xmlChar* value = xmlGetProp(node, BAD_CAST name);
  if (!value) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Testing single bytes is enough because the bytes of multi-byte UTF-8 characters are all 0x80 or
// above. A no-break space is therefore not matched and does not collapse.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// How a block element sits in the flow. Margins in ems are relative to the
// element's own font size.
struct BlockRule {
  double top = 0, bottom = 0;  // points
  double topEm = 0, bottomEm = 0;
  double indent = 0, rightIndent = 0;
};

// Elements skipped with everything inside them, so that scripts and style sheets do not end up as
// text.
const std::unordered_set<std::string_view>& hiddenElements() {
  static const std::unordered_set<std::string_view> names = {"head",  "script",   "style",
                                                             "title", "template", "noscript"};
  return names;
}

// Names not listed here are treated as inline, unknown ones included. "td" and "th" are left out
// on purpose of the row: "tr" makes the block and its cells share it, parted by spaces.
const std::unordered_set<std::string_view>& blockElements() {
  static const std::unordered_set<std::string_view> names = {
      "html", "body", "address", "article",  "aside",      "blockquote", "center",  "dd",    "details", "dialog",
      "div",  "dl",   "dt",      "fieldset", "figcaption", "figure",     "footer",  "form",  "h1",      "h2",
      "h3",   "h4",   "h5",      "h6",       "header",     "hgroup",     "hr",      "li",    "main",    "nav",
      "ol",   "p",    "pre",     "section",  "summary",    "table",      "caption", "thead", "tbody",   "tfoot",
      "tr",   "ul",   "menu",    "listing",  "xmp",        "plaintext"};
  return names;
}

class Builder {
 public:
  // Text after the last block element is still in the open block, so it has to be flushed first.
  // The result is moved out, which leaves the builder used up.
  StyledText finish() {
    flush();
    return std::move(out_);
  }

  void walk(xmlNode* node) {
    for (; node; node = node->next) {
      switch (node->type) {
        case XML_ELEMENT_NODE:
          element(node);
          break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (node->content) text(reinterpret_cast<const char*>(node->content));
          break;
        default:  // comments, processing instructions, document types
          break;
      }
    }
  }

 private:
  struct List {
    bool ordered = false;
    int next = 1;
  };

  Style& style() { return styles_.back(); }

  void element(xmlNode* node) {
    std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    // The name tables and comparisons below are in lower case and match exactly.
    for (char& c : name) c = char(g_ascii_tolower(c));
    if (hiddenElements().count(name)) return;
    if (name == "br") {
      lineBreak();
      return;
    }
    // The element starts from a copy of its parent's style; the pop below undoes its changes for
    // the siblings that follow.
    styles_.push_back(style());
    if (blockElements().count(name)) {
      blockElement(node, name);
    } else {
      inlineElement(node, name);
    }
    styles_.pop_back();
  }

  void inlineElement(xmlNode* node, const std::string& name) {
    Style& s = style();
    if (name == "b" || name == "strong") {
      s.weight = 700;
    } else if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn") {
      s.italic = true;
    } else if (name == "u" || name == "ins") {
      s.underline = true;
    } else if (name == "s" || name == "strike" || name == "del") {
      s.strikethrough = true;
    } else if (name == "code" || name == "kbd" || name == "samp" || name == "tt") {
      s.family = "Monospace";
    } else if (name == "small") {
      // Relative, so it compounds: in an h1 of 20 points it gives 16.6, and nested once more about
      // 13.8.
      s.size *= 0.83;
    } else if (name == "a" && xmlHasProp(node, BAD_CAST "href")) {
      s.underline = true;
      s.color = link;
      if (std::optional<std::string> href = attribute(node, "href")) s.href = *href;
    } else if (name == "td" || name == "th") {
      if (name == "th") s.weight = 700;
      // Asks for a space before the cell. text() drops it at the start of a block or line, so the
      // first cell gets none, and cells "A" and "B" read "A B".
      if (!spacePending_) spaceStyle_ = style();
      spacePending_ = true;
    }
    walk(node->children);
    if ((name == "td" || name == "th") && !spacePending_) {
      // The space after a cell takes the look of the cell's parent, not of the cell. The stack is
      // indexed afresh because walking the children may have moved it, leaving `s` dangling.
      spaceStyle_ = styles_[styles_.size() - 2];
      spacePending_ = true;
    }
  }

  static bool isPreformatted(const std::string& name) {
    return name == "pre" || name == "listing" || name == "xmp" || name == "plaintext";
  }

  // The margins and indents of block element `name`, and what it changes
  // in its own style `s`, as browsers' default style sheets have them.
  static BlockRule ruleFor(const std::string& name, Style& s) {
    BlockRule rule;
    if (name == "p") {
      rule.bottom = 5;
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      static constexpr double margins[] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};
      // Levels 0 to 2 set a fixed size, level 3 (h4) keeps the inherited one and the last two
      // shrink it. An h2 gets 17 points and margins of 0.83 em, about 14.1 points.
      int level = name[1] - '1';
      if (level == 0) s.size = 20;
      if (level == 1) s.size = 17;
      if (level == 2) s.size = 15;
      if (level == 4) s.size *= 0.83;
      if (level == 5) s.size *= 0.67;
      s.weight = 700;
      rule.topEm = rule.bottomEm = margins[level];
    } else if (name == "ul" || name == "ol" || name == "menu") {
      rule.top = 3;
      rule.bottom = 8;
      rule.indent = listIndent;
    } else if (name == "blockquote" || name == "figure") {
      rule.topEm = rule.bottomEm = 1;
      rule.indent = rule.rightIndent = 40;
    } else if (isPreformatted(name)) {
      rule.topEm = rule.bottomEm = 1;
      s.family = "Monospace";
    } else if (name == "dl") {
      rule.topEm = rule.bottomEm = 1;
    } else if (name == "dd") {
      rule.indent = 40;
    } else if (name == "hr") {
      rule.topEm = rule.bottomEm = 0.5;
    } else if (name == "th") {
      s.weight = 700;
    }
    return rule;
  }

  // Starts the numbering or bullets of a list element.
  void openList(xmlNode* node, const std::string& name) {
    // Each list pushed here is popped in blockElement by the same three names; the two must stay
    // in step.
    if (name == "ul" || name == "menu") lists_.push_back(List{false, 1});
    if (name == "ol") {
      List list{true, 1};
      if (std::optional<std::string> start = attribute(node, "start")) list.next = std::atoi(start->c_str());
      lists_.push_back(list);
    }
  }

  void blockElement(xmlNode* node, const std::string& name) {
    BlockRule rule = ruleFor(name, style());
    // The style lives in the style stack, which the children may reallocate.
    const Style own = style();
    // Text gathered so far belongs to the surroundings, so it is closed before the margin, indent,
    // list and marker change. Flushing also resets the pending margin, so the new one can only be
    // added afterwards.
    flush();
    // Adjoining margins collapse to the larger one: a p (5 below) followed by an h1 (0.67 * 20 =
    // 13.4 above) is parted by 13.4, not 18.4.
    pendingMargin_ = std::max(pendingMargin_, rule.top + rule.topEm * own.size);
    indent_ += rule.indent;
    rightIndent_ += rule.rightIndent;
    bool pre = isPreformatted(name);
    if (pre) ++preDepth_;
    openList(node, name);
    if (name == "li") marker_ = nextMarker(node);

    blockStyles_.push_back(own);
    walk(node->children);
    blockStyles_.pop_back();

    // Closes the element's last block while its indents still apply.
    flush();
    if (pre) --preDepth_;
    if (name == "ul" || name == "ol" || name == "menu") lists_.pop_back();
    // The first block flushed inside the item takes the marker. An item without content leaves it
    // unused, and it must not pass to whatever follows.
    if (name == "li") marker_.clear();
    indent_ -= rule.indent;
    rightIndent_ -= rule.rightIndent;
    pendingMargin_ = std::max(pendingMargin_, rule.bottom + rule.bottomEm * own.size);
  }

  std::string nextMarker(xmlNode* node) {
    if (lists_.empty()) return "\xE2\x80\xA2";
    List& list = lists_.back();
    if (!list.ordered) {
      static const char* const bullets[] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
      // The bullet depends on the nesting depth, ordered lists counted too; from the third level
      // on it stays the same.
      return bullets[std::min<size_t>(lists_.size(), 3) - 1];
    }
    // A value also renumbers the items after it: with value 7 this item is "7." and the next "8.".
    if (std::optional<std::string> value = attribute(node, "value")) list.next = std::atoi(value->c_str());
    return std::to_string(list.next++) + ".";
  }

  void text(const char* raw) {
    std::string content = cleanText(raw);
    if (preDepth_ > 0) {
      for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r') {
          // The '\n' that follows makes the break, so "\r\n" counts as one; a lone '\r' becomes a
          // break itself.
          if (i + 1 < content.size() && content[i + 1] == '\n') continue;
          content[i] = '\n';
        }
        if (content[i] == '\n') {
          lineBreak();
        } else {
          append(content[i]);
        }
      }
      return;
    }
    for (char c : content) {
      if (isSpace(c)) {
        // The collapsed space keeps the look of the place where it was
        // written, not of the text that follows it.
        if (!spacePending_) spaceStyle_ = style();
        // Only noted, not written, so white space between block elements opens no block. The flag
        // outlives the text node, so a run of spaces that crosses an inline tag still gives a
        // single space.
        spacePending_ = true;
        continue;
      }
      if (spacePending_ && !block_.text.empty() && block_.text.back() != '\n') {
        append(' ', spaceStyle_);
      }
      spacePending_ = false;
      append(c, style());
    }
  }

  void append(char c) { append(c, style()); }

  void append(char c, const Style& look) {
    size_t at = block_.text.size();
    block_.text += c;
    // Extends the last run while the look stays the same: "ab" plain and "c" bold give runs [0, 2)
    // and [2, 3). Runs thus follow each other without gaps, and a multi-byte character, whose
    // bytes share one look, is never split.
    if (!block_.runs.empty() && block_.runs.back().end == at && block_.runs.back().style == look) {
      block_.runs.back().end = at + 1;
    } else {
      block_.runs.push_back(Run{at, at + 1, look});
    }
    // The block's style is taken at its first character because blockElement has already popped it
    // from blockStyles_ by the closing flush.
    if (!open_) {
      block_.style = blockStyle();
      open_ = true;
    }
  }

  void lineBreak() {
    append('\n');
    // Drops a space waiting before the break, so lines do not end in one.
    spacePending_ = false;
  }

  // The style of the innermost block element, without the inline changes
  // made inside it.
  Style blockStyle() { return blockStyles_.back(); }

  // Needs a non-empty text ending in a one-byte character. A run left empty is removed with it.
  void removeLast() {
    block_.text.pop_back();
    Run& last = block_.runs.back();
    if (--last.end == last.start) block_.runs.pop_back();
  }

  void flush() {
    spacePending_ = false;
    // Without content nothing is reset but the space: the pending margin and marker stay for the
    // next block that has some.
    if (!open_) return;
    // A trailing break ends the last line instead of starting an empty one,
    // except in a block that holds nothing else.
    if (block_.text.size() > 1 && block_.text.back() == '\n') removeLast();
    // Such a block is still added, with neither text nor runs.
    if (block_.text == "\n") {
      block_.text.clear();
      block_.runs.clear();
    }
    block_.spaceBefore = out_.blocks.empty() ? 0 : pendingMargin_;
    block_.indent = indent_;
    block_.rightIndent = rightIndent_;
    block_.lineHeight = 1.5;
    block_.marker = std::move(marker_);
    // A moved-from string may hold anything, so it is cleared to keep the marker off the next
    // block.
    marker_.clear();
    out_.blocks.push_back(std::move(block_));
    block_ = Block{};
    open_ = false;
    pendingMargin_ = 0;
  }

  static constexpr double listIndent = 30;

  StyledText out_;
  Block block_;
  bool open_ = false;
  // Both stacks start with a default style, so back() is valid even outside any element.
  std::vector<Style> styles_{Style{}};
  std::vector<Style> blockStyles_{Style{}};
  std::vector<List> lists_;
  std::string marker_;
  double pendingMargin_ = 0;
  double indent_ = 0;
  double rightIndent_ = 0;
  int preDepth_ = 0;
  bool spacePending_ = false;
  Style spaceStyle_;
};

}  // namespace

StyledText plain(std::string_view text, const Style& style) {
  StyledText out;
  if (text.empty()) return out;
  Block block;
  block.text = cleanText(text);
  // Measured on the cleaned text, whose length can differ from that of `text`.
  block.runs.push_back(Run{0, block.text.size(), style});
  block.style = style;
  out.blocks.push_back(std::move(block));
  return out;
}

std::optional<StyledText> fromHTML(std::string_view html) {
  // The parser takes the length as an int, which a larger size would not fit.
  if (html.size() > size_t(INT32_MAX)) return std::nullopt;
  int options =
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED;
  glib::Handle<xmlDoc, xmlFreeDoc> doc(htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8", options));
  if (!doc) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return std::nullopt;
  Builder builder;
  // walk also goes on to the siblings after the root, which a fragment parsed without implied html
  // and body elements can have. The text is copied, so nothing in the result points into the tree
  // freed on return.
  builder.walk(root);
  return builder.finish();
}

}  // namespace pagelark::styled
