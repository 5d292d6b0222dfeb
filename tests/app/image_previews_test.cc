/*
 * Tests the narrower JPEG copies that are served in place of wide pictures, and the cache folder
 * they are kept in. A request's width is rounded up to a step; the copy for that step comes from
 * the cache, or is made from the picture and kept there, and a picture already narrow enough is
 * served as it is. Tests that call the static make() see the result at once; the later sweep and
 * the image scheme go through a manual event loop, where work waits until settle() runs it.
 */
#include "app/image_previews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/image_scheme.h"
#include "image/image_decode.h"
#include "image/image_samples.h"
#include "manual_event_loop.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace pagelark {
namespace {

using testing::makePng;
using testing::ManualEventLoop;
using testing::writeText;

class ImagePreviewsTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
    writeText(store->imagesFolder() / "shot-a.png", makePng({.width = 1000, .height = 600}));
    writeText(store->imagesFolder() / "shot-small.png", small);
  }

  Result<ImageResponse> make(const std::string& name, std::uint32_t width) {
    return ImagePreviews::make(store->imagesFolder(), name, width, cache);
  }

  std::vector<std::string> cached() const {
    std::vector<std::string> names;
    // With an error code the iterator over a missing folder is simply empty instead of throwing;
    // the cache folder need not exist until a copy is kept.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(cache, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  const std::string small = makePng({.width = 200, .height = 100});
  std::filesystem::path cache = dir / "cache" / "previews";
};

image::PictureSize sizeOf(const std::string& bytes) {
  std::optional<image::PictureSize> size = image::declaredSize(bytes);
  return size ? *size : image::PictureSize{};
}

TEST_F(ImagePreviewsTest, WidthsAreRoundedUpToAFewSteps) {
  // A width on a step stays, one above it moves to the next (160 stays 160, 161 becomes 320), and
  // the largest step is also the ceiling: 99999 becomes 3840.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 160}, {1, 160}, {160, 160}, {161, 320}, {600, 640}, {1280, 1280}, {3840, 3840}, {99999, 3840},
  };
  for (auto [requested, served] : cases) EXPECT_EQ(ImagePreviews::roundedWidth(requested), served) << requested;
}

TEST_F(ImagePreviewsTest, ACopyIsMadeAtTheRoundedWidthAndKept) {
  // 300 rounds up to 320, and the height keeps the proportion of the 1000 by 600 picture: 600 *
  // 320 / 1000 = 192.
  Result<ImageResponse> first = make("shot-a.png", 300);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->mimeType, "image/jpeg");
  EXPECT_EQ(sizeOf(first->bytes).width, 320u);
  EXPECT_EQ(sizeOf(first->bytes).height, 192u);
  ASSERT_EQ(cached().size(), 1u);
  // The second request is answered from the kept copy, not made again:
  // a different JPEG put in its place is what comes back.
  const std::string marker = testing::makeJpeg({.width = 32, .height = 8});
  writeText(cache / cached().front(), marker);
  // 310 rounds to 320 as well, so it must hit the same copy.
  Result<ImageResponse> again = make("shot-a.png", 310);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->bytes, marker);
  // Another width is another copy.
  ASSERT_TRUE(make("shot-a.png", 500).ok());
  EXPECT_EQ(cached().size(), 2u);
}

TEST_F(ImagePreviewsTest, APictureNoWiderThanAskedIsServedAsItIs) {
  Result<ImageResponse> response = make("shot-small.png", 640);
  ASSERT_TRUE(response.ok());
  // The picture's 200 pixels are less than the 640 asked for, and it is not enlarged: the PNG's
  // own bytes come back and the cache stays empty.
  EXPECT_EQ(response->bytes, small);
  EXPECT_EQ(response->mimeType, "image/png");
  EXPECT_TRUE(cached().empty());
}

// An edit that writes the picture again under its name, or a restore that
// puts another in its place, must never show the copy of the old one.
TEST_F(ImagePreviewsTest, AChangedPictureGetsANewCopyAndTheOldOneGoes) {
  ASSERT_TRUE(make("shot-a.png", 320).ok());
  const std::vector<std::string> before = cached();
  ASSERT_EQ(before.size(), 1u);
  files::Path picture = store->imagesFolder() / "shot-a.png";
  std::filesystem::remove(picture);
  writeText(picture, makePng({.width = 1000, .height = 1000}));
  Result<ImageResponse> after = make("shot-a.png", 320);
  ASSERT_TRUE(after.ok());
  // The square picture gives 320 by 320 where the old copy was 320 by 192, so the height tells
  // which picture was used.
  EXPECT_EQ(sizeOf(after->bytes).height, 320u);
  // Still one file, under another name: making the new copy also removed the old.
  ASSERT_EQ(cached().size(), 1u);
  EXPECT_NE(cached().front(), before.front());
}

TEST_F(ImagePreviewsTest, TheCacheIsReadWithoutFollowingLinksOrTrustingItsBytes) {
  ASSERT_TRUE(make("shot-a.png", 320).ok());
  const files::Path copy = cache / cached().front();
  const std::string elsewhere = testing::makeJpeg({.width = 16, .height = 16});
  writeText(dir / "elsewhere.jpg", elsewhere);
  struct Case {
    const char* name;
    std::function<void()> put;
  };
  const Case cases[] = {
      {"a link", [&] { std::filesystem::create_symlink(dir / "elsewhere.jpg", copy); }},
      {"not a JPEG", [&] { writeText(copy, "<html>not a picture</html>"); }},
      {"a folder", [&] { std::filesystem::create_directory(copy); }},
  };
  for (const Case& c : cases) {
    // Clears what the previous round left, a folder included; on a link it removes the link and
    // not its target.
    std::filesystem::remove_all(copy);
    c.put();
    Result<ImageResponse> response = make("shot-a.png", 320);
    ASSERT_TRUE(response.ok()) << c.name;
    // The 16 by 16 picture behind the link is a proper JPEG, so its format alone would not keep it
    // out; in each case a fresh copy, 320 wide, must come back.
    EXPECT_NE(response->bytes, elsewhere) << c.name;
    EXPECT_EQ(sizeOf(response->bytes).width, 320u) << c.name;
  }
}

TEST_F(ImagePreviewsTest, APictureThatIsALinkOrMissingIsNotServed) {
  writeText(dir / "secret.png", makePng({.width = 1000, .height = 600}));
  std::filesystem::create_symlink(dir / "secret.png", store->imagesFolder() / "shot-link.png");
  for (const char* name : {"shot-link.png", "shot-missing.png"}) {
    Result<ImageResponse> response = make(name, 320);
    ASSERT_FALSE(response.ok()) << name;
    EXPECT_EQ(response.error(), fileError(FileError::noSuchFile)) << name;
  }
  EXPECT_TRUE(cached().empty());
}

// A picture deleted from its document, or gone with an archive entry,
// leaves no copy behind once the sweep has run; the copies of pictures of
// the current document and of the archive stay, and so does what is not a
// copy of ours.
TEST_F(ImagePreviewsTest, TheSweepRemovesTheCopiesOfPicturesNoDocumentHolds) {
  const files::Path archived = store->archiveFolder() / "1700000000-entry" / "images";
  std::filesystem::create_directories(archived);
  writeText(archived / "shot-archived.png", makePng({.width = 1000, .height = 600}));
  writeText(store->imagesFolder() / "shot-gone.png", makePng({.width = 1000, .height = 600}));
  ASSERT_TRUE(make("shot-a.png", 320).ok());
  ASSERT_TRUE(make("shot-a.png", 640).ok());
  ASSERT_TRUE(make("shot-gone.png", 320).ok());
  ASSERT_TRUE(ImagePreviews::make(archived, "shot-archived.png", 320, cache).ok());
  writeText(cache / "notes.txt", "not a copy");
  const std::vector<std::string> before = cached();
  // Two widths of shot-a, one copy each of the other two pictures, and notes.txt.
  ASSERT_EQ(before.size(), 5u);

  std::filesystem::remove(store->imagesFolder() / "shot-gone.png");
  ManualEventLoop loop;
  ImagePreviews previews(loop, cache);
  previews.removeUnusedLater(*store);
  EXPECT_EQ(cached().size(), 5u) << "the sweep runs on a worker";
  loop.settle();

  // The test relies on the first 17 characters of a copy's name depending on the picture's name
  // alone, so an empty second argument will do here.
  const std::string gonePrefix = ImagePreviews::copyName("shot-gone.png", {}, 320).substr(0, 17);
  std::vector<std::string> after = cached();
  EXPECT_EQ(after.size(), 4u);
  for (const std::string& file : after) EXPECT_FALSE(file.starts_with(gonePrefix)) << file;
  EXPECT_NE(std::find(after.begin(), after.end(), "notes.txt"), after.end());

  // The archive entry is deleted: its picture's copy goes at the next sweep.
  std::filesystem::remove_all(store->archiveFolder() / "1700000000-entry");
  // The static form sweeps at once, without the loop, and leaves the two copies of shot-a and
  // notes.txt.
  ImagePreviews::removeUnused(store->imagesFolder(), store->archiveFolder(), cache);
  EXPECT_EQ(cached().size(), 3u);
}

TEST(ImageSchemeWidthTest, TheWidthComesFromTheQueryAlone) {
  // What is not a plain positive number within bounds counts as no width, and the parameter's name
  // must be exactly w.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"pagelark-image://local/a.png?w=640", 640},
      {"pagelark-image://local/a.png?v=2&w=320#top", 320},
      {"pagelark-image://local/a.png", std::nullopt},
      {"pagelark-image://local/a.png#w=640", std::nullopt},
      {"pagelark-image://local/a.png?w=0", std::nullopt},
      {"pagelark-image://local/a.png?w=-5", std::nullopt},
      {"pagelark-image://local/a.png?w=12x", std::nullopt},
      {"pagelark-image://local/a.png?w=123456", std::nullopt},
      {"pagelark-image://local/a.png?width=640", std::nullopt},
  };
  for (const auto& [uri, width] : cases) EXPECT_EQ(ImageScheme::requestedWidth(uri), width) << uri;
}

// Through the scheme: an address with a width is answered later, from a
// worker, and never more than a few copies are made at once.
TEST_F(ImagePreviewsTest, TheSchemeAnswersWidthsFromAWorkerAFewAtATime) {
  ManualEventLoop loop;
  ImagePreviews previews(loop, cache);
  // Declared last of the three and so destroyed first: the scheme is given a pointer to previews,
  // which in turn is given the loop.
  ImageScheme scheme(store, &previews);
  std::vector<Result<ImageResponse>> answers;
  auto collect = [&answers](Result<ImageResponse> response) { answers.push_back(std::move(response)); };

  scheme.serve("pagelark-image://local/shot-a.png", collect);
  ASSERT_EQ(answers.size(), 1u) << "the full picture is answered at once";
  EXPECT_EQ(answers[0]->mimeType, "image/png");
  scheme.serve("pagelark-image://local/notes.txt?w=320", collect);
  ASSERT_EQ(answers.size(), 2u) << "a name the store refuses is refused at once";
  EXPECT_FALSE(answers[1].ok());

  for (int i = 0; i < 5; ++i) scheme.serve("pagelark-image://local/shot-a.png?w=320", collect);
  EXPECT_EQ(answers.size(), 2u);
  // Five requests for one copy start no more than kMaxRunning workers; those beyond it wait their
  // turn, and after settle() all have been answered, 2 + 5 = 7.
  EXPECT_EQ(loop.pendingWorkers(), size_t(ImagePreviews::kMaxRunning));
  loop.settle();
  ASSERT_EQ(answers.size(), 7u);
  for (size_t i = 2; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].ok());
    EXPECT_EQ(answers[i]->mimeType, "image/jpeg");
    EXPECT_EQ(sizeOf(answers[i]->bytes).width, 320u);
  }
}

}  // namespace
}  // namespace pagelark
