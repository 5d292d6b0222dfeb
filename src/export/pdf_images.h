#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Prepares the pictures of one document on worker threads while the pages
// are laid out. Pictures are prepared in order and at most `ahead` beyond
// the last one taken, so that only a few are held at a time.
class ImagePreparer {
 public:
  using Prepare = std::function<std::optional<ImageData>(const std::filesystem::path&)>;

  // `files` holds, per chapter, the picture's file or nothing.
  ImagePreparer(std::vector<std::optional<std::filesystem::path>> files, unsigned workers, size_t ahead,
                Prepare prepare = prepareImage);
  // Stops handing out work and waits for the workers.
  ~ImagePreparer();
  ImagePreparer(const ImagePreparer&) = delete;
  ImagePreparer& operator=(const ImagePreparer&) = delete;

  // The picture of chapter `index`, once it is ready. Each index is taken
  // once, in increasing order.
  std::optional<ImageData> take(size_t index);

 private:
  struct Slot {
    bool ready = false;
    std::optional<ImageData> image;
  };

  void work();

  std::vector<std::optional<std::filesystem::path>> files_;
  Prepare prepare_;
  size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  size_t next_ = 0;   // the next index to hand to a worker
  size_t taken_ = 0;  // the number of indexes taken
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pagelark::pdf
