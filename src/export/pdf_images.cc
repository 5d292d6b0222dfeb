#include "export/pdf_images.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "base/files.h"
#include "base/outside_file.h"
#include "image/image_decode.h"

namespace pagelark::pdf {
namespace {

// ---- Compressing rows ---------------------------------------------------

// Compresses rows of 8-bit samples as a PDF Flate stream with PNG
// predictors: every row is Paeth-filtered, which suits screenshots well.
class FlateRows {
 public:
  FlateRows(int width, int channels)
      : channels_(size_t(channels)),
        rowBytes_(size_t(width) * size_t(channels)),
        previous_(rowBytes_, 0),
        filtered_(rowBytes_ + 1) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ok_ = deflateInit(&stream_, 6) == Z_OK;
  }
  ~FlateRows() { deflateEnd(&stream_); }
  FlateRows(const FlateRows&) = delete;
  FlateRows& operator=(const FlateRows&) = delete;

  void add(const unsigned char* row) {
    filtered_[0] = 4;  // Paeth
    for (size_t i = 0; i < rowBytes_; ++i) {
      int left = i >= channels_ ? row[i - channels_] : 0;
      int up = previous_[i];
      int corner = i >= channels_ ? previous_[i - channels_] : 0;
      int estimate = left + up - corner;
      int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toCorner = std::abs(estimate - corner);
      int predictor = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      filtered_[i + 1] = static_cast<unsigned char>(row[i] - predictor);
    }
    std::memcpy(previous_.data(), row, rowBytes_);
    feed(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
  }

  // The compressed data, or nothing when zlib failed.
  std::optional<std::string> finish() {
    feed(nullptr, 0, Z_FINISH);
    if (!ok_) return std::nullopt;
    return std::move(out_);
  }

 private:
  void feed(const unsigned char* data, size_t size, int flush) {
    if (!ok_) return;
    stream_.next_in = const_cast<unsigned char*>(data);
    stream_.avail_in = uInt(size);
    unsigned char buffer[64 * 1024];
    int status;
    do {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) {
        ok_ = false;
        return;
      }
      out_.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  size_t channels_;
  size_t rowBytes_;
  std::vector<unsigned char> previous_;
  std::vector<unsigned char> filtered_;
  z_stream stream_{};
  bool ok_ = false;
  std::string out_;
};

// ---- PNG data as it is -----------------------------------------------------

std::uint32_t bigEndian32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

// The chunks of a PNG that matter for a PDF image.
struct PngChunks {
  int width = 0, height = 0, bitDepth = 0, colorType = 0, interlace = 0;
  bool transparency = false;
  std::string palette;
  std::string data;  // the IDAT chunks joined: one zlib stream of filtered rows
};

std::optional<PngChunks> readChunks(std::string_view bytes) {
  PngChunks png;
  bool header = false;
  size_t at = 8;
  while (bytes.size() - at >= 12) {
    std::uint32_t length = bigEndian32(bytes.data() + at);
    if (length > bytes.size() - at - 12) return std::nullopt;
    std::string_view type = bytes.substr(at + 4, 4);
    const char* data = bytes.data() + at + 8;
    if (type == "IHDR" && length == 13) {
      png.width = int(bigEndian32(data));
      png.height = int(bigEndian32(data + 4));
      png.bitDepth = static_cast<unsigned char>(data[8]);
      png.colorType = static_cast<unsigned char>(data[9]);
      png.interlace = static_cast<unsigned char>(data[12]);
      header = true;
    } else if (type == "PLTE") {
      png.palette.assign(data, length);
    } else if (type == "tRNS") {
      png.transparency = true;
    } else if (type == "IDAT") {
      png.data.append(data, length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + size_t(length);
  }
  if (!header || png.data.empty()) return std::nullopt;
  return png;
}

// Whether the compressed rows of the PNG are what a PDF image of the same
// samples expects: one zlib stream of rows with PNG filters, no alpha.
bool carriesAsIs(const PngChunks& png) {
  if (png.interlace != 0 || png.transparency) return false;
  switch (png.colorType) {
    case 0:  // gray
      return png.bitDepth <= 8;
    case 2:  // RGB
      return png.bitDepth == 8;
    case 3:  // palette
      return png.bitDepth <= 8 && !png.palette.empty() && png.palette.size() % 3 == 0;
    default:  // gray or RGB with alpha
      return false;
  }
}

// ---- Pictures compressed again ------------------------------------------

// The decoded picture as RGB rows laid onto white, which is what the page
// under it shows, compressed for the PDF.
std::optional<std::string> compressOntoWhite(const image::Picture& picture) {
  int width = int(picture.width), height = int(picture.height);
  FlateRows rows(width, 3);
  std::vector<unsigned char> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* pixels = picture.pixels.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // Premultiplied: a colour laid onto white adds the white that shows
      // through.
      std::uint32_t p = pixels[x];
      unsigned white = 255 - (p >> 24);
      row[3 * size_t(x)] = static_cast<unsigned char>(((p >> 16) & 0xFF) + white);
      row[3 * size_t(x) + 1] = static_cast<unsigned char>(((p >> 8) & 0xFF) + white);
      row[3 * size_t(x) + 2] = static_cast<unsigned char>((p & 0xFF) + white);
    }
    rows.add(row.data());
  }
  return rows.finish();
}

std::optional<ImageData> compressedAgain(const image::Picture& picture) {
  std::optional<std::string> data = compressOntoWhite(picture);
  if (!data) return std::nullopt;
  ImageData image;
  image.width = int(picture.width);
  image.height = int(picture.height);
  image.colors = 3;
  image.bytes = std::move(*data);
  return image;
}

}  // namespace

std::optional<ImageData> prepareImage(const std::filesystem::path& file) {
  // A stored image is read without following a link put in its place.
  Result<files::FileBytes> read = files::readRegular(file, files::maxImageBytes);
  if (!read) return std::nullopt;
  return prepareImageBytes(std::move(read->bytes));
}

namespace {

// The size and number of components a JPEG's frame header declares.
struct JpegFrame {
  int width = 0, height = 0, components = 0;
};

std::optional<JpegFrame> readFrame(std::string_view bytes) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {  // no length
      at += 2;
      continue;
    }
    size_t length = size_t(byte(at + 2)) << 8 | byte(at + 3);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 2 + length > bytes.size()) return std::nullopt;
      JpegFrame out;
      out.height = int(byte(at + 5)) << 8 | byte(at + 6);
      out.width = int(byte(at + 7)) << 8 | byte(at + 8);
      out.components = byte(at + 9);
      return out;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// The walk above reads markers strictly, while libjpeg skips junk between
// them; a file where the two would find different frames is not passed on
// as it is, since the PDF reader would then draw what libjpeg does not.
bool agreesWithDecoder(const JpegFrame& frame, std::string_view bytes) {
  std::optional<image::PictureSize> size = image::declaredSize(bytes);
  return size && std::int64_t(size->width) == frame.width && std::int64_t(size->height) == frame.height;
}

}  // namespace

// Only a picture that decodes completely goes in, whichever way its data
// takes into the document. The decode test runs first, row by row, so that
// only a complete picture is ever decoded whole.
std::optional<ImageData> prepareImageBytes(std::string bytes) {
  std::optional<image::Kind> kind = image::sniff(bytes);
  if (!kind || !image::decodesAsImage(bytes)) return std::nullopt;
  if (*kind == image::Kind::png) {
    std::optional<PngChunks> png = readChunks(bytes);
    if (png && carriesAsIs(*png)) {
      ImageData image;
      image.width = png->width;
      image.height = png->height;
      image.bitsPerComponent = png->bitDepth;
      image.colors = png->colorType == 2 ? 3 : 1;
      if (png->colorType == 3) image.palette = std::move(png->palette);
      image.bytes = std::move(png->data);
      return image;
    }
  } else if (std::optional<JpegFrame> frame = readFrame(bytes);
             frame && frame->components != 4 && agreesWithDecoder(*frame, bytes)) {
    ImageData image;
    image.kind = ImageData::Kind::jpeg;
    image.width = frame->width;
    image.height = frame->height;
    image.colors = frame->components == 1 ? 1 : 3;
    image.bytes = std::move(bytes);
    return image;
  }
  // A CMYK JPEG is shown with differing inversions by PDF readers, so its
  // decoded pixels go in instead of its bytes, like those of every PNG
  // that PDF cannot carry as it is.
  std::optional<image::Picture> picture = image::decode(bytes);
  if (!picture) return std::nullopt;
  return compressedAgain(*picture);
}

// ---- ImagePreparer --------------------------------------------------------

struct ImagePreparer::Shared {
  enum class Stage { waiting, preparing, ready };
  struct Slot {
    Stage stage = Stage::waiting;
    std::optional<ImageData> image;
  };

  std::vector<std::optional<std::filesystem::path>> files;
  Prepare prepare;
  Executor workers;
  unsigned maxHelpers = 0;
  size_t ahead = 1;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  size_t next = 0;         // no index before it waits for a helper
  size_t taken = 0;        // the number of indexes taken
  unsigned helpers = 0;    // handed to the workers and not back yet
  unsigned preparing = 0;  // helpers preparing a picture now
  bool stopping = false;

  // The window's next picture that nobody has started, now started.
  std::optional<size_t> start() {
    while (next < slots.size() && slots[next].stage != Stage::waiting) ++next;
    if (next >= slots.size() || next >= taken + ahead) return std::nullopt;
    slots[next].stage = Stage::preparing;
    return next++;
  }

  // The window's pictures that nobody has started.
  size_t startable() const {
    size_t count = 0;
    for (size_t i = next; i < std::min(slots.size(), taken + ahead); ++i) count += slots[i].stage == Stage::waiting;
    return count;
  }

  std::optional<ImageData> prepareSafely(size_t index) const {
    try {
      return prepare(*files[index]);
    } catch (const std::exception&) {
      // A picture too big for memory is left out like one that does not
      // decode, instead of ending the program from a worker thread.
      return std::nullopt;
    }
  }

  void finish(size_t index, std::optional<ImageData> image) {
    slots[index].image = std::move(image);
    slots[index].stage = Stage::ready;
    changed.notify_all();
  }
};

ImagePreparer::ImagePreparer(std::vector<std::optional<std::filesystem::path>> files, Executor workers,
                             unsigned helpers, size_t ahead, Prepare prepare)
    : shared_(std::make_shared<Shared>()) {
  Shared& shared = *shared_;
  shared.slots.resize(files.size());
  // Chapters without a picture need no preparing.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]) shared.slots[i].stage = Shared::Stage::ready;
  }
  shared.files = std::move(files);
  shared.prepare = std::move(prepare);
  shared.maxHelpers = workers ? helpers : 0;
  shared.workers = std::move(workers);
  shared.ahead = std::max<size_t>(ahead, 1);
  addHelpers();
}

ImagePreparer::~ImagePreparer() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->changed.wait(lock, [this] { return shared_->preparing == 0; });
  // A helper that starts later finds nothing, and holds nothing of ours.
  shared_->slots.clear();
  shared_->prepare = nullptr;
}

void ImagePreparer::addHelpers() {
  unsigned added = 0;
  {
    std::lock_guard lock(shared_->mutex);
    auto wanted = unsigned(std::min<size_t>(shared_->maxHelpers, shared_->startable()));
    if (wanted > shared_->helpers) {
      added = wanted - shared_->helpers;
      shared_->helpers = wanted;
    }
  }
  for (unsigned i = 0; i < added; ++i) shared_->workers([shared = shared_] { help(shared); });
}

void ImagePreparer::help(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  std::optional<size_t> index = shared->stopping ? std::nullopt : shared->start();
  if (!index) {
    --shared->helpers;
    return;
  }
  ++shared->preparing;
  lock.unlock();
  std::optional<ImageData> image = shared->prepareSafely(*index);
  lock.lock();
  --shared->preparing;
  shared->finish(*index, std::move(image));
  if (shared->stopping || shared->startable() == 0) {
    --shared->helpers;
    return;
  }
  // One picture a turn: the pool's other work gets its threads in between.
  lock.unlock();
  shared->workers([shared] { help(shared); });
}

std::optional<ImageData> ImagePreparer::take(size_t index) {
  Shared& shared = *shared_;
  std::unique_lock lock(shared.mutex);
  if (shared.slots[index].stage == Shared::Stage::waiting) {
    // No helper has started it, and the layout waits for none.
    shared.slots[index].stage = Shared::Stage::preparing;
    shared.next = std::max(shared.next, index + 1);
    lock.unlock();
    std::optional<ImageData> image = shared.prepareSafely(index);
    lock.lock();
    shared.finish(index, std::move(image));
  }
  shared.changed.wait(lock, [&] { return shared.slots[index].stage == Shared::Stage::ready; });
  std::optional<ImageData> image = std::move(shared.slots[index].image);
  shared.slots[index].image.reset();
  shared.taken = std::max(shared.taken, index + 1);
  lock.unlock();
  // The window moved on.
  addHelpers();
  return image;
}

}  // namespace pagelark::pdf
