#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "app/image_scheme.h"

namespace pagelark {

// Serves the pictures of the notes to the page under ImageScheme's own
// scheme, which counts as local so that the page may show them. The page
// starts loading before the store is open; a request that comes before
// `attach` waits for it.
class ImageSchemeHandler {
 public:
  ImageSchemeHandler() = default;
  ImageSchemeHandler(const ImageSchemeHandler&) = delete;
  ImageSchemeHandler& operator=(const ImageSchemeHandler&) = delete;

  // Registers the scheme on `context`, which must not outlive this object.
  void serveOn(WebKitWebContext* context);
  // From now on `images` answers, the waiting requests first; it must
  // outlive this object.
  void attach(ImageScheme& images);

 private:
  using Request = std::shared_ptr<WebKitURISchemeRequest>;
  void serve(Request request);

  ImageScheme* images_ = nullptr;
  std::vector<Request> waiting_;
};

}  // namespace pagelark
