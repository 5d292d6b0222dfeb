/*
 * Pins down which byte sequences the image check accepts: complete PNG and JPEG data in several
 * variants, but not other formats, oversized declarations, damaged data or cut files. The samples
 * are generated and altered in memory, so only the last test, which checks files, touches the
 * disk. Each table row carries a label that is printed on failure, because the bytes themselves
 * would say little.
 */
#include "store/image_decode.h"

#include <gtest/gtest.h>

#include "store/image_samples.h"
#include "test_support.h"

namespace pagelark {
namespace {

using namespace pagelark::testing;

TEST(ImageDecode, AcceptsEveryKindOfPngAndJpeg) {
  // Odd sizes reach the uneven cases: 9 pixels of 1 bit need two bytes per row, the second holding
  // a single pixel, and 13 by 11 does not fill the 8 by 8 interlacing pattern evenly.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"rgb png", makePng()},
      {"rgba png", makePng({.colorType = PNG_COLOR_TYPE_RGB_ALPHA})},
      {"16-bit gray png", makePng({.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16})},
      {"1-bit gray png", makePng({.width = 9, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1})},
      {"palette png", makePng({.colorType = PNG_COLOR_TYPE_PALETTE})},
      {"interlaced png", makePng({.width = 13, .height = 11, .interlaced = true})},
      {"baseline jpeg", makeJpeg()},
      {"gray jpeg", makeJpeg({.gray = true})},
      {"progressive jpeg", makeJpeg({.width = 40, .height = 24, .progressive = true})},
      {"trailing bytes after the image", makePng() + "trailer"},
  };
  for (const Case& c : cases) EXPECT_TRUE(image::decodesAsImage(c.bytes)) << c.what;
}

// A JPEG whose last scan loses the second half of its data but keeps the
// end marker, so the decoder meets a marker where image data should be.
std::string jpegWithShortScan() {
  std::string jpeg = makeJpeg({.width = 64, .height = 64});
  // The search runs from the back to reach the last scan. Inside scan data an FF byte is followed
  // by 00 or a restart marker, so FF DA cannot turn up there by chance.
  size_t sos = jpeg.rfind("\xFF\xDA");
  // The two bytes after the marker hold the header's length, high byte first and counting
  // themselves: 00 0C puts the data at sos + 2 + 12. The casts keep bytes from 80 up from turning
  // negative.
  size_t start = sos + 2 + (size_t(static_cast<unsigned char>(jpeg[sos + 2])) << 8 |
                            static_cast<unsigned char>(jpeg[sos + 3]));
  size_t end = jpeg.size() - 2;
  // With start 600 and end 1600, the first 1100 bytes stay and the end marker follows directly.
  return jpeg.substr(0, start + (end - start) / 2) + "\xFF\xD9";
}

TEST(ImageDecode, RefusesWhatIsNotACompletePngOrJpeg) {
  std::string png = makePng();
  std::string jpeg = makeJpeg();
  std::string badCrc = png;
  badCrc[png.size() / 2] ^= 0x55;  // inside the image data chunk
  // 30000 by 16667 is 500,010,000 pixels: each side is within 30000, so only the area can refuse
  // it. The GIF bytes need an explicit length because the literal contains zeros.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "just some text in a file named .png\n"},
      {"png signature only", png.substr(0, 8)},
      {"jpeg start only", jpeg.substr(0, 3)},
      {"gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(20, '\0')},
      {"bmp", std::string("BM") + std::string(60, '\0')},
      {"png with a damaged chunk", badCrc},
      {"jpeg whose scan stops at a marker", jpegWithShortScan()},
      {"png declaring more than 30000 pixels wide", pngDeclaring(30001, 1)},
      {"png declaring 625 megapixels", pngDeclaring(25000, 25000)},
      {"png declaring just over 500 megapixels", pngDeclaring(30000, 16667)},
      {"png declaring no width", pngDeclaring(0, 5)},
      {"jpeg declaring more than 30000 pixels high", jpegDeclaring(8, 40000)},
      {"jpeg declaring 625 megapixels", jpegDeclaring(25000, 25000)},
  };
  for (const Case& c : cases) EXPECT_FALSE(image::decodesAsImage(c.bytes)) << c.what;
}

// Cutting a file anywhere, even just before its last byte, must be noticed:
// a decoder that pads missing data would accept half a picture.
TEST(ImageDecode, RefusesEveryTruncationOfAValidImage) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"png", makePng({.width = 20, .height = 10})},
      {"interlaced png", makePng({.width = 20, .height = 10, .interlaced = true})},
      {"jpeg", makeJpeg()},
      {"progressive jpeg", makeJpeg({.width = 24, .height = 16, .progressive = true})},
  };
  for (const Case& c : cases) {
    // If the whole file were refused, the refusals below would prove nothing.
    ASSERT_TRUE(image::decodesAsImage(c.bytes)) << c.what;
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      EXPECT_FALSE(image::decodesAsImage(std::string_view(c.bytes).substr(0, length)))
          << c.what << " cut to " << length << " of " << c.bytes.size() << " bytes";
    }
  }
}

// Damage anywhere in a file must give an answer, never a crash or a read
// outside the input (the sanitizer build watches for those).
TEST(ImageDecode, SurvivesDamageAtEveryByte) {
  for (const std::string& original : {makePng({.width = 9, .height = 7, .interlaced = true}),
                                      makeJpeg({.width = 24, .height = 16, .progressive = true})}) {
    for (size_t i = 0; i < original.size(); ++i) {
      // Flips the lowest bit, the highest bit, then all eight: 00 becomes 01, 80 and FF.
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        // A fresh copy each time, so exactly one byte differs from the original.
        std::string damaged = original;
        damaged[i] = static_cast<char>(damaged[i] ^ mask);
        (void)image::decodesAsImage(damaged);
      }
    }
  }
}

TEST(ImageDecode, ChecksFilesByTheirContentNotTheirName) {
  TempDir dir;
  writeText(dir / "real.txt", makeJpeg());
  writeText(dir / "fake.png", "not an image");
  EXPECT_TRUE(image::fileDecodesAsImage(dir / "real.txt"));
  EXPECT_FALSE(image::fileDecodesAsImage(dir / "fake.png"));
  EXPECT_FALSE(image::fileDecodesAsImage(dir / "missing.png"));
  // A folder, like the missing file above, must give false rather than an exception.
  EXPECT_FALSE(image::fileDecodesAsImage(dir.path()));
}

}  // namespace
}  // namespace pagelark
