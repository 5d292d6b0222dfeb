// Any output of the page-lookup runner: a page comes back only with an
// address of the http or https scheme on one line, and a title on one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/browser_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  auto page = pagelark::browser::parseOutput(0, output);
  if (pagelark::browser::parseOutput(1, output)) std::abort();
  if (!page) return 0;
  if (!page->url.starts_with("http:") && !page->url.starts_with("https:")) std::abort();
  if (page->url.find('\n') != std::string::npos || page->title.find('\n') != std::string::npos) std::abort();
  return 0;
}
