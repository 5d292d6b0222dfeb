#include "image/image_decode.h"

#include <cairo.h>

#include <cstring>

#include <gtest/gtest.h>

#include "image/image_samples.h"
#include "test_support.h"

namespace pagelark {
namespace {

using namespace pagelark::testing;

TEST(ImageDecode, AcceptsEveryKindOfPngAndJpeg) {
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

// Cairo's own PNG loader is the reference for the pixels: the PDF export
// drew with it before the one decoder served every caller.
std::vector<std::uint32_t> cairoPixels(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    size_t at = 0;
  } reader{&png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  std::vector<std::uint32_t> pixels;
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                       y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < width; ++x) pixels.push_back(opaque ? row[x] | 0xFF000000u : row[x]);
  }
  cairo_surface_destroy(surface);
  return pixels;
}

TEST(ImageDecode, DecodedPngPixelsMatchCairosLoader) {
  struct Case {
    const char* what;
    std::string bytes;
    bool hasAlpha;
  } cases[] = {
      {"rgb png", makePng(), false},
      {"rgba png", makePng({.colorType = PNG_COLOR_TYPE_RGB_ALPHA}), true},
      {"16-bit gray png", makePng({.colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16}), false},
      {"1-bit gray png", makePng({.width = 9, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1}), false},
      {"palette png", makePng({.colorType = PNG_COLOR_TYPE_PALETTE}), false},
      {"interlaced png", makePng({.width = 13, .height = 11, .interlaced = true}), false},
  };
  for (const Case& c : cases) {
    std::optional<image::Picture> picture = image::decode(c.bytes);
    ASSERT_TRUE(picture) << c.what;
    EXPECT_EQ(picture->kind, image::Kind::png) << c.what;
    EXPECT_EQ(picture->hasAlpha, c.hasAlpha) << c.what;
    EXPECT_EQ(picture->pixels, cairoPixels(c.bytes)) << c.what;
  }
}

TEST(ImageDecode, DecodedJpegIsOpaqueAndOfTheDeclaredSize) {
  for (const std::string& jpeg : {makeJpeg({.width = 40, .height = 24}), makeJpeg({.gray = true}),
                                  makeJpeg({.width = 40, .height = 24, .progressive = true})}) {
    std::optional<image::Picture> picture = image::decode(jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->kind, image::Kind::jpeg);
    EXPECT_FALSE(picture->hasAlpha);
    EXPECT_EQ(picture->pixels.size(), size_t(picture->width) * picture->height);
    for (std::uint32_t pixel : picture->pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
  }
  EXPECT_EQ(image::decode(makeJpeg().substr(0, 20)), std::nullopt);
  EXPECT_EQ(image::decode("not an image"), std::nullopt);
}

// A JPEG whose last scan loses the second half of its data but keeps the
// end marker, so the decoder meets a marker where image data should be.
std::string jpegWithShortScan() {
  std::string jpeg = makeJpeg({.width = 64, .height = 64});
  size_t sos = jpeg.rfind("\xFF\xDA");
  size_t start =
      sos + 2 + (size_t(static_cast<unsigned char>(jpeg[sos + 2])) << 8 | static_cast<unsigned char>(jpeg[sos + 3]));
  size_t end = jpeg.size() - 2;
  return jpeg.substr(0, start + (end - start) / 2) + "\xFF\xD9";
}

TEST(ImageDecode, RefusesWhatIsNotACompletePngOrJpeg) {
  std::string png = makePng();
  std::string jpeg = makeJpeg();
  std::string badCrc = png;
  badCrc[png.size() / 2] ^= 0x55;  // inside the image data chunk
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
      {"png declaring just over 100 megapixels", pngDeclaring(10000, 10001)},
      {"png of 30000 x 16666 (a bomb of 1.9 MB)", pngDeclaring(30000, 16666)},
      {"png declaring no width", pngDeclaring(0, 5)},
      {"jpeg declaring more than 30000 pixels high", jpegDeclaring(8, 40000)},
      {"jpeg declaring 625 megapixels", jpegDeclaring(25000, 25000)},
      {"png whose text chunk declares 1.8 GB and ends the file",
       pngWithChunk(png, "tEXt", "Comment", 0x70000000u).substr(0, 60)},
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
    ASSERT_TRUE(image::decodesAsImage(c.bytes)) << c.what;
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      EXPECT_FALSE(image::decodesAsImage(std::string_view(c.bytes).substr(0, length)))
          << c.what << " cut to " << length << " of " << c.bytes.size() << " bytes";
    }
  }
}

// A JPEG that carries a smaller JPEG, with its own end marker, in an APP1
// segment right after its start, as cameras and some tools write thumbnails.
std::string jpegWithThumbnail() {
  std::string outer = makeJpeg({.width = 24, .height = 16});
  std::string thumbnail = makeJpeg({.width = 8, .height = 8});
  std::string segment = "\xFF\xE1";
  std::size_t length = thumbnail.size() + 2;
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += thumbnail;
  return outer.substr(0, 2) + segment + outer.substr(2);
}

// The quick test of a finished write: the whole file passes, every cut
// does, wherever the writer may have paused (even right after an embedded
// thumbnail's end marker), and so does a file with bytes after its end.
TEST(ImageDecode, OnlyTheWholeFileIsComplete) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"png", makePng({.width = 20, .height = 10})},
      {"interlaced png", makePng({.width = 20, .height = 10, .interlaced = true})},
      {"jpeg", makeJpeg()},
      {"progressive jpeg", makeJpeg({.width = 24, .height = 16, .progressive = true})},
      {"jpeg with a thumbnail", jpegWithThumbnail()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(image::decodesAsImage(c.bytes)) << c.what;
    EXPECT_TRUE(image::isComplete(c.bytes)) << c.what;
    EXPECT_FALSE(image::isComplete(c.bytes + "trailer")) << c.what;
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      EXPECT_FALSE(image::isComplete(std::string_view(c.bytes).substr(0, length)))
          << c.what << " cut to " << length << " of " << c.bytes.size() << " bytes";
    }
  }
  EXPECT_FALSE(image::isComplete("GIF89a"));
}

// Damage anywhere in a file must give an answer, never a crash or a read
// outside the input (the sanitizer build watches for those).
TEST(ImageDecode, SurvivesDamageAtEveryByte) {
  for (const std::string& original : {makePng({.width = 9, .height = 7, .interlaced = true}),
                                      makeJpeg({.width = 24, .height = 16, .progressive = true})}) {
    for (size_t i = 0; i < original.size(); ++i) {
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        std::string damaged = original;
        damaged[i] = static_cast<char>(damaged[i] ^ mask);
        (void)image::decodesAsImage(damaged);
        (void)image::isComplete(damaged);
      }
    }
  }
}

// Metadata chunks are skipped rather than read into memory: their declared
// length is the file's word, and no picture needs their contents.
TEST(ImageDecode, SkipsMetadataChunksOfAnySize) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text chunk of 12 MB",
       pngWithChunk(makePng(), "tEXt", "Comment" + std::string(1, '\0') + std::string(12 << 20, 'x'))},
      {"colour profile of 9 MB", pngWithChunk(makePng(), "iCCP", std::string(9 << 20, '\1'))},
      {"private chunk", pngWithChunk(makePng(), "prVt", "whatever a tool keeps")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(image::decodesAsImage(c.bytes)) << c.what;
    std::optional<image::PictureSize> size = image::declaredSize(c.bytes);
    ASSERT_TRUE(size.has_value()) << c.what;
    EXPECT_EQ(size->width, image::decode(c.bytes)->width) << c.what;
  }
}

TEST(ImageDecode, ChecksBytesByTheirContentAndKeepsThemUnchanged) {
  std::string jpeg = makeJpeg();
  std::optional<image::CheckedImage> checked = image::CheckedImage::check(jpeg);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->bytes(), jpeg);
  EXPECT_FALSE(image::CheckedImage::check("not an image"));
  EXPECT_FALSE(image::CheckedImage::check(""));
}

TEST(ImageDecode, DeclaredSizeReadsOnlyTheHeader) {
  // A header claiming 30 million pixels over a file of a few bytes.
  std::optional<image::PictureSize> size = image::declaredSize(pngDeclaring(20000, 1500));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 20000u);
  EXPECT_EQ(size->height, 1500u);
  size = image::declaredSize(makeJpeg({16, 8}));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 16u);
  EXPECT_EQ(size->height, 8u);
  EXPECT_FALSE(image::declaredSize("GIF89a").has_value());
  EXPECT_FALSE(image::declaredSize("").has_value());
  EXPECT_FALSE(image::declaredSize(pngDeclaring(40000, 10)).has_value());
}

// What the capture road checks instead of decoding: a finished file passes,
// and a PNG with any byte changed after its signature, cut short, or
// claiming a picture beyond the limits does not.
TEST(ImageDecode, AWholeFileIsCompleteWithinTheLimitsAndItsChecksumsHold) {
  const std::string png = makePng({.width = 20, .height = 10});
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"png", png, true},
      {"png with a private chunk", pngWithChunk(png, "prVt", "kept by a tool"), true},
      {"jpeg", makeJpeg(), true},
      {"png cut short", png.substr(0, png.size() - 1), false},
      {"png beyond the limits", pngDeclaring(image::maxSide + 1, 1), false},
      {"not a picture", "hello", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(image::isWhole(c.bytes), c.whole) << c.what;
  for (size_t i = 8; i < png.size(); ++i) {
    std::string damaged = png;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x04);
    EXPECT_FALSE(image::isWhole(damaged)) << "byte " << i << " changed";
  }
  ASSERT_TRUE(image::CheckedImage::checkWhole(png));
  EXPECT_EQ(image::CheckedImage::checkWhole(png)->bytes(), png);
  EXPECT_FALSE(image::CheckedImage::checkWhole(png.substr(0, 40)));
}

}  // namespace
}  // namespace pagelark
