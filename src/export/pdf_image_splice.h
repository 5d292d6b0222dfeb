#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "export/cairo_handles.h"
#include "export/pdf_images.h"

namespace pagelark::pdf {

// Carries picture data into cairo's PDF output as it is.
//
// Cairo embeds a JPEG's bytes unchanged (its JPEG mime data) but compresses
// every other picture's pixels again itself, which is slow and makes
// screenshots bigger than their PNG files. So a Flate picture travels
// through cairo disguised as a JPEG: a JPEG header that names the picture
// (with a token of this splicer, so that no real JPEG is taken for one),
// followed by its data. Cairo writes that as an image object with the
// picture's size; `finish` then gives each such object its true
// dictionary (FlateDecode with PNG predictors, colour space, bits) and
// its bare data, and writes the cross-reference table again. Cairo holds
// each picture's data only until the page that shows it is written.
class ImageSplicer {
 public:
  ImageSplicer();

  // A surface that stands for the picture, one pixel in size; draw it
  // stretched over the picture's size. Nothing when cairo refuses the data.
  cairo::Surface standIn(ImageData image);

  // Reads the PDF that cairo wrote to `file` (uncompressed cross-reference
  // table, as cairo writes up to PDF 1.4) and returns it with every
  // disguised picture put right. Fails with the read error, or with
  // FileError::writeUnknown when the file is not laid out as expected.
  Result<std::string> finish(const std::filesystem::path& file) const;

  // The PDF version that keeps cairo's cross-reference table a plain table.
  static void restrictVersion(cairo_surface_t* pdf);

 private:
  std::string token_;
};

}  // namespace pagelark::pdf
