#include "export/web_addresses.h"

#include <algorithm>

namespace pagelark::webaddress {
namespace {

unsigned char at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

bool asciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool asciiPunct(unsigned char c) { return c > 0x20 && c < 0x7f && !asciiAlnum(c); }

// Whether `text` has `prefix` at `i`, ignoring the case of ASCII letters.
bool hasPrefix(std::string_view text, std::size_t i, std::string_view prefix) {
  if (text.size() - i < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if ((at(text, i + k) | 0x20) != (static_cast<unsigned char>(prefix[k]) | 0x20)) return false;
  }
  return true;
}

// Where an address running from `i` would end at the latest.
bool endsAddress(std::string_view text, std::size_t i) {
  unsigned char c = at(text, i);
  if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '`') return true;
  // A no-break space, as editors put before a line's last word.
  return c == 0xC2 && i + 1 < text.size() && at(text, i + 1) == 0xA0;
}

// The end of the address [start, end) without what closes the sentence
// around it.
std::size_t trimEnd(std::string_view text, std::size_t start, std::size_t end, std::size_t minimum) {
  while (end > minimum) {
    unsigned char c = at(text, end - 1);
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' || c == '*' || c == '_') {
      --end;
      continue;
    }
    if (c == ')' || c == ']') {
      char open = c == ')' ? '(' : '[';
      std::string_view address = text.substr(start, end - start);
      if (std::count(address.begin(), address.end(), open) < std::count(address.begin(), address.end(), char(c))) {
        --end;
        continue;
      }
    }
    break;
  }
  return end;
}

// The length of the web address that starts at `i`, or 0.
std::size_t addressAt(std::string_view text, std::size_t i) {
  std::size_t prefix = hasPrefix(text, i, "https://") ? 8 : hasPrefix(text, i, "http://") ? 7 : 0;
  if (prefix == 0) return 0;
  // Only at the start of a word: not in "xhttps://" or "/https://".
  if (i > 0) {
    unsigned char before = at(text, i - 1);
    if (asciiAlnum(before) || before >= 0x80 || before == '/' || before == '\\' || before == '&' || before == '=') {
      return 0;
    }
  }
  std::size_t end = i + prefix;
  while (end < text.size() && !endsAddress(text, end)) ++end;
  end = trimEnd(text, i, end, i + prefix);
  return end > i + prefix ? end - i : 0;
}

bool isTag(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The HTML text of a link to `address` (already in HTML's escaped form).
std::string htmlLink(std::string_view address) {
  std::string out = "<a href=\"";
  out += address;
  out += "\">";
  out += address;
  out += "</a>";
  return out;
}

// Text between tags with its addresses linked. In HTML text an address
// ends at an entity other than "&amp;".
void linkHtmlText(std::string_view text, std::string& out) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = addressAt(text, i);
    if (length == 0) continue;
    std::size_t end = i;
    while (end < i + length) {
      if (text[end] == '&') {
        if (text.compare(end, 5, "&amp;") != 0) break;
        end += 5;
      } else {
        ++end;
      }
    }
    std::size_t prefix = hasPrefix(text, i, "https://") ? 8 : 7;
    end = trimEnd(text, i, std::min(end, i + length), i + prefix);
    if (end <= i + prefix) continue;
    out.append(text.substr(copied, i - copied));
    out += htmlLink(text.substr(i, end - i));
    copied = end;
    i = end - 1;
  }
  out.append(text.substr(copied));
}

// The lower-case name of the tag that starts at `i` ("<" then an optional
// "/"), and whether it closes.
std::string tagName(std::string_view html, std::size_t i, bool& closing) {
  std::size_t k = i + 1;
  closing = k < html.size() && html[k] == '/';
  if (closing) ++k;
  std::string name;
  while (k < html.size() && asciiAlnum(at(html, k))) name += char(at(html, k++) | 0x20);
  return name;
}

// The end of the tag that starts at `i`: after its ">", quotes respected.
std::size_t tagEnd(std::string_view html, std::size_t i) {
  char quote = 0;
  for (std::size_t k = i + 1; k < html.size(); ++k) {
    char c = html[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  return html.size();
}

std::string unescapeMarkdown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && asciiPunct(at(text, i + 1))) ++i;
    out += text[i];
  }
  return out;
}

// One line of Markdown outside a code block.
void linkMarkdownLine(std::string_view line, std::string& out) {
  int brackets = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && asciiPunct(at(line, i + 1))) {
      out.append(line.substr(i, 2));
      i += 2;
    } else if (c == '`') {
      std::size_t run = line.find_first_not_of('`', i);
      if (run == std::string_view::npos) run = line.size();
      std::string_view fence = line.substr(i, run - i);
      std::size_t close = line.find(fence, run);
      std::size_t end = close == std::string_view::npos ? run : close + fence.size();
      out.append(line.substr(i, end - i));
      i = end;
    } else if (c == '<') {
      std::size_t close = line.find('>', i);
      std::size_t end = close == std::string_view::npos ? i + 1 : close + 1;
      out.append(line.substr(i, end - i));
      i = end;
    } else if (c == '[') {
      ++brackets;
      out += c;
      ++i;
    } else if (c == ']') {
      brackets = std::max(0, brackets - 1);
      out += c;
      ++i;
      if (i < line.size() && line[i] == '(') {
        // A link's destination, up to its matching ")".
        int depth = 0;
        std::size_t end = i;
        for (; end < line.size(); ++end) {
          if (line[end] == '\\') ++end;
          else if (line[end] == '(') ++depth;
          else if (line[end] == ')' && --depth == 0) break;
        }
        end = std::min(end + 1, line.size());
        out.append(line.substr(i, end - i));
        i = end;
      }
    } else if (std::size_t length = brackets == 0 ? addressAt(line, i) : 0; length > 0) {
      out += '<';
      out += unescapeMarkdown(line.substr(i, length));
      out += '>';
      i += length;
    } else {
      out += c;
      ++i;
    }
  }
}

// Whether `line` opens or closes a fenced code block: up to three spaces,
// then three or more backticks or tildes.
bool isFence(std::string_view line) {
  std::size_t k = line.find_first_not_of(' ');
  if (k == std::string_view::npos || k > 3) return false;
  char mark = line[k];
  if (mark != '`' && mark != '~') return false;
  std::size_t run = line.find_first_not_of(mark, k);
  return (run == std::string_view::npos ? line.size() : run) - k >= 3;
}

}  // namespace

std::vector<Found> find(std::string_view text) {
  std::vector<Found> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::size_t length = addressAt(text, i); length > 0) {
      found.push_back(Found{i, length});
      i += length - 1;
    }
  }
  return found;
}

std::string linkInHtml(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  int links = 0;     // open <a> elements
  int verbatim = 0;  // open <code> and <pre> elements
  std::size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      std::size_t next = std::min(html.find('<', i), html.size());
      std::string_view text = html.substr(i, next - i);
      if (links == 0 && verbatim == 0) linkHtmlText(text, out);
      else out.append(text);
      i = next;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      std::size_t close = html.find("-->", i + 4);
      std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
      out.append(html.substr(i, end - i));
      i = end;
      continue;
    }
    bool closing = false;
    std::string name = tagName(html, i, closing);
    std::size_t end = tagEnd(html, i);
    if (name == "script" || name == "style") {
      // Raw text up to the element's end tag is copied as it is.
      if (!closing) {
        std::string endTag = "</" + name;
        std::size_t close = end;
        while (close < html.size() && !hasPrefix(html, close, endTag)) ++close;
        end = close < html.size() ? tagEnd(html, close) : html.size();
      }
    } else if (name == "a") {
      links = std::max(0, links + (closing ? -1 : 1));
    } else if (isTag(name, {"code", "pre"})) {
      verbatim = std::max(0, verbatim + (closing ? -1 : 1));
    }
    out.append(html.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string linkInMarkdown(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size());
  bool inFence = false;
  std::size_t start = 0;
  while (start <= markdown.size()) {
    std::size_t newline = markdown.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? markdown.size() : newline;
    std::string_view line = markdown.substr(start, end - start);
    if (isFence(line)) {
      inFence = !inFence;
      out.append(line);
    } else if (inFence) {
      out.append(line);
    } else {
      linkMarkdownLine(line, out);
    }
    if (newline == std::string_view::npos) break;
    out += '\n';
    start = newline + 1;
  }
  return out;
}

}  // namespace pagelark::webaddress
