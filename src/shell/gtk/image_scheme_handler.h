#pragma once

#include <webkit2/webkit2.h>

#include "app/image_scheme.h"

namespace pagelark {

// Serves the pictures of the notes to the page under ImageScheme's own
// scheme, which counts as local so that the page may show them. `images`
// must outlive `context`.
void serveImageScheme(WebKitWebContext* context, ImageScheme& images);

}  // namespace pagelark
