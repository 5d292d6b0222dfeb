/*
 * Checks how pictures are shrunk and written as JPEG previews. The scaling test builds small
 * pictures from raw pixels and compares exact averages. The JPEG tests decode the result again and
 * check its size or a bound on its pixels, because JPEG compression does not keep exact values.
 */
#include "image/image_preview.h"

#include <gtest/gtest.h>

#include "image/image_samples.h"

namespace pagelark::image {
namespace {

using testing::makePng;

// Alpha sits in the top byte and blue in the lowest, so both constants are fully opaque.
constexpr std::uint32_t kBlack = 0xff000000u;
constexpr std::uint32_t kWhite = 0xffffffffu;

// The pixels go row by row, and the caller must pass width times height of them; nothing here
// checks the count.
Picture pictureOf(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> pixels, bool hasAlpha = false) {
  return Picture{Kind::png, width, height, hasAlpha, false, std::move(pixels)};
}

// One channel is enough for these tests, since black, white and the greys between them have equal
// channels.
std::uint32_t blue(std::uint32_t pixel) { return pixel & 0xff; }

// Each output pixel is the average of the input it covers, fractions
// included; a copy that skipped or repeated pixels (nearest neighbour)
// would keep the black and white apart.
TEST(ScaledDownTest, AveragesTheAreaEachPixelCovers) {
  struct Case {
    const char* name;
    Picture in;
    std::uint32_t width, height;
    std::vector<std::uint32_t> blues;
  };
  // Averages round to the nearest value: a black and a white pixel give 127.5, so 128, and one
  // white in four gives 63.75, so 64. In the fractions case an output holds one whole black column
  // and half a white one: 0.5 * 255 / 1.5 = 85.
  const Case cases[] = {
      {"halves", pictureOf(4, 1, {kBlack, kBlack, kWhite, kWhite}), 2, 1, {0, 255}},
      {"pairs", pictureOf(4, 1, {kBlack, kWhite, kBlack, kWhite}), 2, 1, {128, 128}},
      // Three columns into two: each output covers one and a half.
      {"fractions", pictureOf(3, 1, {kBlack, kWhite, kBlack}), 2, 1, {85, 85}},
      {"rows", pictureOf(1, 4, {kWhite, kWhite, kBlack, kBlack}), 1, 2, {255, 0}},
      {"both ways", pictureOf(2, 2, {kWhite, kBlack, kBlack, kBlack}), 1, 1, {64}},
      {"same size", pictureOf(2, 1, {kBlack, kWhite}), 2, 1, {0, 255}},
  };
  for (const Case& c : cases) {
    Picture out = scaledDown(c.in, c.width, c.height);
    ASSERT_EQ(out.width, c.width) << c.name;
    ASSERT_EQ(out.height, c.height) << c.name;
    std::vector<std::uint32_t> blues;
    for (std::uint32_t pixel : out.pixels) blues.push_back(blue(pixel));
    EXPECT_EQ(blues, c.blues) << c.name;
    for (std::uint32_t pixel : out.pixels) EXPECT_EQ(pixel >> 24, 0xffu) << c.name << ": opaque stays opaque";
  }
}

TEST(PreviewJpegTest, IsAJpegOfTheWidthAskedWithTheProportionsKept) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t width;
    PictureSize expected;
  };
  // The height follows the width's ratio, rounded: 250 * 160 / 400 = 100, and 100 * 200 / 300 =
  // 66.7 gives 67. For the line, 1 * 100 / 1000 would round to 0, so the height is held at 1.
  const Case cases[] = {
      {"RGB PNG", makePng({.width = 400, .height = 250}), 160, {160, 100}},
      {"RGBA PNG", makePng({.width = 400, .height = 250, .colorType = PNG_COLOR_TYPE_RGB_ALPHA}), 160, {160, 100}},
      {"JPEG", testing::makeJpeg({.width = 300, .height = 200}), 150, {150, 100}},
      {"rounded height", makePng({.width = 300, .height = 100}), 200, {200, 67}},
      {"a line", makePng({.width = 1000, .height = 1}), 100, {100, 1}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> copy = previewJpeg(c.bytes, c.width);
    ASSERT_TRUE(copy) << c.name;
    // The kind is read from the output's bytes, so a PNG input must really have been re-encoded.
    EXPECT_EQ(sniff(*copy), Kind::jpeg) << c.name;
    std::optional<Picture> decoded = decode(*copy);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->width, c.expected.width) << c.name;
    EXPECT_EQ(decoded->height, c.expected.height) << c.name;
  }
}

TEST(PreviewJpegTest, NothingWhenThePictureIsAsSmallOrDoesNotDecode) {
  const std::string png = makePng({.width = 400, .height = 250});
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t width;
  };
  // A preview is made only when it is narrower than the picture, so asking for exactly 400 of a
  // 400-pixel picture gives nothing. A width of 0 and bytes that fail to decode give the same
  // empty result.
  const Case cases[] = {
      {"as wide as asked", png, 400},
      {"narrower than asked", png, 800},
      {"no width", png, 0},
      {"cut short", png.substr(0, png.size() / 2), 100},
      {"not a picture", "hello", 100},
      {"empty", "", 100},
  };
  for (const Case& c : cases) EXPECT_FALSE(previewJpeg(c.bytes, c.width)) << c.name;
}

// A JPEG has no transparency: what shows through is the page's white.
TEST(EncodeJpegTest, LaysTransparentPixelsOverWhite) {
  // Zero pixels are black with no alpha, 64 of them for the 8 by 8 picture. If the encoder merely
  // dropped the alpha, they would come out black.
  std::vector<std::uint32_t> clear(64, 0u);
  std::optional<std::string> jpeg = encodeJpeg(pictureOf(8, 8, clear, true), 90);
  ASSERT_TRUE(jpeg);
  std::optional<Picture> decoded = decode(*jpeg);
  ASSERT_TRUE(decoded);
  // The bound is 250 rather than 255 to leave room for compression loss.
  for (std::uint32_t pixel : decoded->pixels) EXPECT_GE(blue(pixel), 250u);
}

}  // namespace
}  // namespace pagelark::image
