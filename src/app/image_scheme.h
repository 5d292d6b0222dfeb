#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "store/app_store.h"

namespace pagelark {

class ImagePreviews;

// What a "pagelark-image" address is answered with.
struct ImageResponse {
  std::string bytes;
  std::string mimeType;  // "image/png" or "image/jpeg"
};

// Serves the page's "pagelark-image" addresses from the store's images. It
// refers to the store without owning it; once the store is gone every
// request fails. Requests are answered completely and synchronously, so
// nothing is kept per request.
class ImageScheme {
 public:
  static constexpr std::string_view scheme = "pagelark-image";
  // Images of archived documents are addressed as
  // "pagelark-image://archive/<archive entry name>/<image name>".
  static constexpr std::string_view archiveHost = "archive";

  explicit ImageScheme(std::weak_ptr<AppStore> store, ImagePreviews* previews = nullptr)
      : store_(std::move(store)), previews_(previews) {}

  using Done = std::function<void(Result<ImageResponse>)>;
  // Answers an address like serve() does, except that an address asking
  // for a width ("?w=<device pixels>") is answered with a copy of the
  // picture at that width, made on a worker, when this scheme has
  // previews; `done` then runs later on the main loop. Main loop only.
  void serve(std::string_view uri, Done done) const;

  // The width an address asks for with "w=<digits>" in its query; nothing
  // without one, or when it is 0 or not a plain number.
  static std::optional<std::uint32_t> requestedWidth(std::string_view uri);

  // The image for an address: under the host "archive", the image of an
  // archived document (see archivedImage); under any other host, its last
  // percent-decoded path component names an image of the current document
  // and earlier path components, the query and the fragment do not matter. Every failure (no name, a name the store
  // refuses, a file that cannot be read, no store) is the no-such-file
  // error, so the page just sees a broken image.
  Result<ImageResponse> serve(std::string_view uri) const;

  // The image name an address carries, or nothing when its path has no
  // component or a component does not decode.
  static std::optional<std::string> imageName(std::string_view uri);

  // The archive entry and image name of an "archive" address: exactly two
  // percent-decoded path components, the first an archive entry's name as
  // the store makes it. Anything else is nothing, so no address can name a
  // file outside the archive's entries.
  struct ArchivedImage {
    std::string entry;
    std::string name;
  };
  static std::optional<ArchivedImage> archivedImage(std::string_view uri);

 private:
  // The picture file an address names, under the checks serve() makes.
  std::optional<files::Path> fileOf(std::string_view uri) const;

  std::weak_ptr<AppStore> store_;
  ImagePreviews* previews_;
};

}  // namespace pagelark
