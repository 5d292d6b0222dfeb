#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagelark::image {

// The largest image the decode test accepts. The declared size is checked
// before anything of that size is allocated, so that a small file that
// claims an enormous picture (a decompression bomb) is refused cheaply.
// Screenshots of the largest desktops stay far below 100 megapixels; a
// picture beyond that is refused before its pixels are decoded.
inline constexpr std::uint32_t maxSide = 30000;
inline constexpr std::uint64_t maxPixels = 100'000'000;

// True when `bytes` hold a complete PNG or JPEG image that decodes, every
// row of it, within the limits above. The kind is recognised from the
// bytes, never from a file name. Truncated or corrupt data, other formats
// and empty input are refused. Safe on hostile input and on any thread.
bool decodesAsImage(std::string_view bytes);

// True when `bytes` run, PNG chunk by chunk or JPEG segment by segment,
// from the signature to the end marker, and that marker is the last thing
// in them. Nothing is decoded, so it takes microseconds: it tells a file
// whose writer has finished from one still being written (every proper
// prefix of a PNG or JPEG is refused), not a sound picture from a broken
// one, which decodesAsImage does.
bool isComplete(std::string_view bytes);

// The PNG in `bytes` with only the chunks that make its pixels and their
// colours (IHDR, PLTE, tRNS, gAMA, cHRM, sRGB, pHYs, IDAT, IEND), each
// copied whole: no text, EXIF, time, ICC profile or private chunk leaves
// with it. Nothing when the bytes are not a PNG that runs whole from its
// signature to IEND.
std::optional<std::string> pngWithoutMetadata(std::string_view bytes);

// True when `bytes` are complete (isComplete), declare a size within the
// limits above in a header that reads, and, for a PNG, every chunk's
// checksum holds. The pixels are not decoded, so a megabyte takes well
// under a millisecond. What a screenshot tool has finished writing passes;
// a PNG damaged or spliced by accident fails its checksums. A JPEG has no
// checksums, and a file made to hold compressed data that does not decode
// passes: the page then shows a broken picture, as it would for a picture
// damaged later in the data folder.
bool isWhole(std::string_view bytes);

// Image bytes that passed decodesAsImage, or isWhole where said. The tests
// run on a worker and the store, on the main loop, takes the checked bytes
// without looking at them again.
class CheckedImage {
 public:
  // Nothing when the bytes do not pass the test.
  static std::optional<CheckedImage> check(std::string bytes);
  // Nothing when the bytes are not whole (isWhole): for a screenshot from
  // the watched folder, whose tool wrote a sound picture, so that it
  // becomes a chapter without waiting for its pixels to be decoded.
  static std::optional<CheckedImage> checkWhole(std::string bytes);

  const std::string& bytes() const { return bytes_; }

 private:
  explicit CheckedImage(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

enum class Kind { png, jpeg };

// The kind the bytes start like, from the signature alone.
std::optional<Kind> sniff(std::string_view bytes);

// A decoded picture: rows of 32-bit native-endian premultiplied ARGB
// pixels (the layout of Cairo's ARGB32 images), top row first.
struct Picture {
  Kind kind = Kind::png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // False when every pixel is opaque by construction (no alpha channel).
  bool hasAlpha = false;
  // A CMYK JPEG, whose bytes viewers often render differently than the
  // pixels here; the pixels are the faithful form.
  bool cmyk = false;
  std::vector<std::uint32_t> pixels;  // width * height
};

// The picture in `bytes` under the same checks and limits as decodesAsImage;
// nothing when that test refuses the bytes. Safe on hostile input and on
// any thread.
std::optional<Picture> decode(std::string_view bytes);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG or JPEG declares in its header, read without decoding the
// picture, so that a caller with a smaller budget than the limits above can
// refuse it before allocating; nothing when there is no such header or it
// is beyond those limits. The rest of the bytes is not checked.
std::optional<PictureSize> declaredSize(std::string_view bytes);

}  // namespace pagelark::image
