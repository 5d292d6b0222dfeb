#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"

namespace pagelark::pdf {

// A picture in a form that a PDF image carries as it is.
struct ImageData {
  enum class Kind {
    jpeg,   // `bytes` are a JPEG file (DCTDecode)
    flate,  // `bytes` are zlib data of PNG-filtered rows (FlateDecode, PNG predictors)
  };
  Kind kind = Kind::flate;
  int width = 0, height = 0;
  int colors = 3;            // samples per pixel: 1 (gray or palette index) or 3 (RGB)
  int bitsPerComponent = 8;  // 1, 2, 4 or 8
  std::string palette;       // RGB triples of an indexed picture; empty otherwise
  std::string bytes;
};

// Reads the picture in `file` and brings it into a form a PDF can carry:
// a JPEG keeps its bytes; a non-interlaced PNG of at most 8 bits per sample
// without transparency keeps its compressed data; every other picture
// (transparency, 16 bits, interlacing, CMYK JPEG) is decoded and
// compressed again, transparent parts laid onto white, which is what the
// page under it shows. The kind is recognised from the content. Nothing
// when the file is missing, unreadable, or not a PNG or JPEG that decodes
// completely. Safe on any thread.
std::optional<ImageData> prepareImage(const std::filesystem::path& file);

// The same for the picture in `bytes`.
std::optional<ImageData> prepareImageBytes(std::string bytes);

// Prepares the pictures of one document while the pages are laid out, in
// order and at most `ahead` beyond the last one taken, so that only a few
// are held at a time. Up to `helpers` tasks at a time prepare pictures
// through `workers`; whatever none of them has started when the layout
// takes it, the layout prepares itself. So the layout never waits for a
// free worker: an export that itself runs on the last free thread of a
// bounded pool, or on a machine where every worker is busy, goes on all
// the same, only slower.
class ImagePreparer {
 public:
  using Prepare = std::function<std::optional<ImageData>(const std::filesystem::path&)>;

  // `files` holds, per chapter, the picture's file or nothing. Without
  // `workers` (or with no helpers) every picture is prepared by take().
  ImagePreparer(std::vector<std::optional<std::filesystem::path>> files, Executor workers, unsigned helpers,
                size_t ahead, Prepare prepare = prepareImage);
  // Stops handing out pictures and waits for those being prepared, but not
  // for helpers that have not started: they find nothing left to do.
  ~ImagePreparer();
  ImagePreparer(const ImagePreparer&) = delete;
  ImagePreparer& operator=(const ImagePreparer&) = delete;

  // The picture of chapter `index`: prepared here when no helper has
  // started it, else once its helper is done. Each index is taken once, in
  // increasing order; on the thread that made the preparer.
  std::optional<ImageData> take(size_t index);

 private:
  struct Shared;
  // A helper's turn: prepares the next picture within the window, then
  // hands itself to the workers again while more are waiting.
  static void help(const std::shared_ptr<Shared>& shared);
  // Hands as many helpers to the workers as the window has pictures for,
  // up to the limit.
  void addHelpers();

  // Shared with the helpers, which may start after the preparer is gone.
  std::shared_ptr<Shared> shared_;
};

}  // namespace pagelark::pdf
