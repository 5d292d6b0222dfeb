#include "app/image_scheme.h"

#include "base/files.h"

namespace pagelark {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(char(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> ImageScheme::imageName(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  uri = uri.substr(0, uri.find('?'));
  if (size_t colon = uri.find(':'); colon != std::string_view::npos) uri.remove_prefix(colon + 1);
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    size_t slash = uri.find('/');
    uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
  }
  // A trailing "/" ends the path without adding an empty component.
  while (uri.ends_with('/')) uri.remove_suffix(1);
  size_t slash = uri.rfind('/');
  std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  return percentDecode(last);
}

Result<ImageResponse> ImageScheme::serve(std::string_view uri) const {
  const Error missing = fileError(FileError::noSuchFile);
  std::optional<std::string> name = imageName(uri);
  if (!name) return missing;
  std::shared_ptr<AppStore> store = store_.lock();
  if (!store) return missing;
  std::optional<AppStore::Path> file = store->imageURL(*name);
  if (!file) return missing;
  Result<std::string> bytes = files::readFile(*file);
  if (!bytes) return missing;
  std::string ext = files::asciiLower(files::extensionOf(file->filename().string()));
  return ImageResponse{std::move(bytes).value(), ext == "png" ? "image/png" : "image/jpeg"};
}

}  // namespace pagelark
