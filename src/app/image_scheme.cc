/*
 * Turns a "pagelark-image" address into a picture file and answers with its bytes. The static
 * parsers take the address apart as plain text, fileOf picks the archive or the current document
 * by the host and asks the store's folders for the file, and the two serve functions read it. The
 * one with a callback hands requests that name a width to ImagePreviews and answers the others
 * directly. The store is held weakly and locked for each lookup.
 */
#include "app/image_scheme.h"

#include <algorithm>

#include <sys/stat.h>

#include "app/image_previews.h"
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
    // Both digits must be there: in "a%4" the "%" is at 1 and 1 + 2 reaches the size 3, so it is
    // refused, while "%41" passes and gives 4 * 16 + 1 = 65, an "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(char(high * 16 + low));
    // Skips the two digits, so the text is decoded once only: "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return out;
}

// The host and the path of an address, without query and fragment.
std::pair<std::string_view, std::string_view> hostAndPath(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  uri = uri.substr(0, uri.find('?'));
  if (size_t colon = uri.find(':'); colon != std::string_view::npos) uri.remove_prefix(colon + 1);
  // Without "//" there is no host, and everything after the scheme is the path.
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
  // The path is split before it is decoded, so a "%2F" becomes part of a component and does not
  // separate two. The entry's name is tested in its decoded form, the one used to build the folder
  // path.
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
    // An address with a host and no path leaves nothing here, so the host is never taken for an
    // image name.
    uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
  }
  // A trailing "/" ends the path without adding an empty component.
  while (uri.ends_with('/')) uri.remove_suffix(1);
  size_t slash = uri.rfind('/');
  std::string_view last = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
  if (last.empty()) return std::nullopt;
  return percentDecode(last);
}

// The first "w=" pair decides, even when it is malformed: "x=1&w=800&w=320" gives 800, and
// "w=a&w=320" gives nothing.
std::optional<std::uint32_t> ImageScheme::requestedWidth(std::string_view uri) {
  uri = uri.substr(0, uri.find('#'));
  size_t question = uri.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = uri.substr(question + 1);
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Also drops the "&" after the pair; the minimum covers the last pair, which has none.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (!pair.starts_with("w=")) continue;
    pair.remove_prefix(2);
    std::uint32_t width = 0;
    // Five digits at most, so the sum below stays within 99999 and cannot overflow.
    if (pair.empty() || pair.size() > 5) return std::nullopt;
    for (char c : pair) {
      if (c < '0' || c > '9') return std::nullopt;
      width = width * 10 + std::uint32_t(c - '0');
    }
    return width > 0 ? std::optional<std::uint32_t>(width) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<files::Path> ImageScheme::fileOf(std::string_view uri) const {
  // The lock keeps the store alive until this function returns; the result is a path that does not
  // refer to it.
  std::shared_ptr<AppStore> store = store_.lock();
  if (!store) return std::nullopt;
  if (hostAndPath(uri).first == archiveHost) {
    // The entry must be a real folder of the archive, not a link to
    // elsewhere; the image name follows the same rule as the current
    // document's.
    std::optional<ArchivedImage> image = archivedImage(uri);
    // A malformed archive address ends here and is not looked up among the current document's
    // images.
    if (!image) return std::nullopt;
    files::Path entry = store->archiveFolder() / image->entry;
    struct stat st {};
    // lstat examines the entry itself, where stat would follow a link and report the folder behind
    // it.
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return ImageFolder::ofDocument(entry).find(image->name);
  }
  std::optional<std::string> name = imageName(uri);
  if (!name) return std::nullopt;
  return store->imageFile(*name);
}

Result<ImageResponse> ImageScheme::serve(std::string_view uri) const {
  std::optional<files::Path> file = fileOf(uri);
  if (!file) return fileError(FileError::noSuchFile);
  // A link is not followed, whatever it points at.
  Result<files::FileBytes> read = files::readRegular(*file, files::maxImageBytes);
  if (!read) return fileError(FileError::noSuchFile);
  std::string ext = files::asciiLower(files::extensionOf(file->filename().string()));
  return ImageResponse{std::move(read->bytes), ext == "png" ? "image/png" : "image/jpeg"};
}

void ImageScheme::serve(std::string_view uri, Done done) const {
  std::optional<std::uint32_t> width = requestedWidth(uri);
  // `done` runs before this call returns when there is no width, no previews or no such file, and
  // later otherwise, so a caller must be ready for both.
  if (!previews_ || !width) return done(serve(uri));
  std::optional<files::Path> file = fileOf(uri);
  if (!file) return done(fileError(FileError::noSuchFile));
  // The width is passed as requested; ImagePreviews does the rounding and the reading.
  previews_->serve(file->parent_path(), file->filename().string(), *width, std::move(done));
}

}  // namespace pagelark
