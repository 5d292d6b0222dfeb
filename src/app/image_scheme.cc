#include "app/image_scheme.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/outside_file.h"
#include "search/document_corpus.h"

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

// The host and the path of an address, without query and fragment.
std::pair<std::string_view, std::string_view> hostAndPath(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  uri = uri.substr(0, uri.find('?'));
  if (size_t colon = uri.find(':'); colon != std::string_view::npos) uri.remove_prefix(colon + 1);
  if (!uri.starts_with("//")) return {std::string_view(), uri};
  uri.remove_prefix(2);
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {uri, std::string_view()};
  return {uri.substr(0, slash), uri.substr(slash)};
}

}  // namespace

std::optional<ImageScheme::ArchivedImage> ImageScheme::archivedImage(std::string_view uri) {
  auto [host, path] = hostAndPath(uri);
  if (host != archiveHost || !path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<std::string> entry = percentDecode(path.substr(0, slash));
  std::optional<std::string> name = percentDecode(path.substr(slash + 1));
  if (!entry || !name || !search::isArchiveEntryName(*entry)) return std::nullopt;
  return ArchivedImage{std::move(*entry), std::move(*name)};
}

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
  if (hostAndPath(uri).first == archiveHost) return serveArchived(uri);
  std::optional<std::string> name = imageName(uri);
  if (!name) return missing;
  std::shared_ptr<AppStore> store = store_.lock();
  if (!store) return missing;
  std::optional<AppStore::Path> file = store->imageFile(*name);
  if (!file) return missing;
  // A link in the images folder is not followed, whatever it points at.
  Result<files::FileBytes> read = files::readRegular(store->imagesFolder(), *name, files::maxImageBytes);
  if (!read) return missing;
  std::string ext = files::asciiLower(files::extensionOf(file->filename().string()));
  return ImageResponse{std::move(read->bytes), ext == "png" ? "image/png" : "image/jpeg"};
}

// The entry must be a real folder of the archive, not a link to elsewhere;
// the image name follows the same rule as the current document's.
Result<ImageResponse> ImageScheme::serveArchived(std::string_view uri) const {
  const Error missing = fileError(FileError::noSuchFile);
  std::optional<ArchivedImage> image = archivedImage(uri);
  if (!image) return missing;
  std::shared_ptr<AppStore> store = store_.lock();
  if (!store) return missing;
  files::Path entry = store->archiveFolder() / image->entry;
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return missing;
  std::optional<files::Path> file = ImageFolder::ofDocument(entry).find(image->name);
  if (!file) return missing;
  // Read like the current document's images: no link followed, the same cap.
  Result<files::FileBytes> read = files::readRegular(*file, files::maxImageBytes);
  if (!read) return missing;
  std::string ext = files::asciiLower(files::extensionOf(file->filename().string()));
  return ImageResponse{std::move(read->bytes), ext == "png" ? "image/png" : "image/jpeg"};
}

}  // namespace pagelark
