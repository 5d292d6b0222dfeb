#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/app_store.h"

namespace pagelark {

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

  explicit ImageScheme(std::weak_ptr<AppStore> store) : store_(std::move(store)) {}

  // The image for an address: its last percent-decoded path component names
  // the image; the host, earlier path components, the query and the
  // fragment do not matter. Every failure (no name, a name the store
  // refuses, a file that cannot be read, no store) is the no-such-file
  // error, so the page just sees a broken image.
  Result<ImageResponse> serve(std::string_view uri) const;

  // The image name an address carries, or nothing when its path has no
  // component or a component does not decode.
  static std::optional<std::string> imageName(std::string_view uri);

 private:
  std::weak_ptr<AppStore> store_;
};

}  // namespace pagelark
