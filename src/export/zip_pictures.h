#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"
#include "export/export_request.h"
#include "export/zip_writer.h"

namespace pagelark {

// Writes the folder `base`, its subfolder `pictures` and in it every picture
// the chapters name, once each, stored as they are. Every picture is found
// before anything is written; one that is missing or is not a regular file
// fails the whole archive.
Status writePictures(ZipWriter& zip, const ExportRequest& request, const ImageLookup& images, const std::string& base,
                     const std::string& pictures);

// Writes a zip archive to `destination` in one atomic, durable step;
// `entries` fills it and closes it.
Status writeZipFile(const std::filesystem::path& destination, unsigned mode,
                    const std::function<Status(ZipWriter&)>& entries);

}  // namespace pagelark
