#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Web addresses typed into a note as plain text ("zie https://waarneming.nl")
// become links in every export, as they do in the window.
namespace pagelark::webaddress {

// A web address found in text: `text.substr(start, length)`.
struct Found {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The bare web addresses in plain text: "http://" or "https://" (in any
// case) at the start of a word, with at least one character after it, up to
// the next white space or control character, "<", ">", "\"" or "`".
// Punctuation that ends a sentence (".", ",", ";", ":", "!", "?", quotes,
// "*", "_") is not part of the address, nor is a ")" or "]" without its
// opening partner inside it.
std::vector<Found> find(std::string_view text);

// `html` with each bare web address in its text made into a link to
// itself. Addresses already inside a link, and text inside tags, comments,
// <script>, <style>, <code> and <pre>, are left alone. In the text an
// address ends at an entity other than "&amp;"; the link's href is the
// address as it is written in the HTML, entities and all.
std::string linkInHtml(std::string_view html);

// `markdown` with each bare web address written as an autolink,
// "<https://…>", with Markdown's backslash escapes inside it undone (they
// do not apply inside an autolink). Addresses in code (between backticks
// or in fenced code blocks), in autolinks and inline HTML, and between
// square brackets (a link's text) or in a link's destination are left
// alone.
std::string linkInMarkdown(std::string_view markdown);

}  // namespace pagelark::webaddress
