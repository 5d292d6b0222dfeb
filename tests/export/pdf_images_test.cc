#include "export/pdf_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace pagelark::pdf {
namespace {

namespace fs = std::filesystem;

// The preparer hands out every picture once, in chapter order, and never
// works further ahead of the layout than it was allowed to.
TEST(ImagePreparer, PreparesEveryPictureOnceWithinItsWindow) {
  struct Case {
    const char* name;
    unsigned workers;
    size_t ahead;
  };
  for (Case c : {Case{"one worker", 1, 1}, Case{"four workers", 4, 3}, Case{"more workers than room", 8, 2}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<fs::path>> files;
    for (int i = 0; i < 40; ++i) {
      // Every third chapter has no picture.
      files.push_back(i % 3 == 2 ? std::nullopt : std::optional<fs::path>("shot-" + std::to_string(i) + ".png"));
    }
    std::mutex mutex;
    std::vector<int> prepared;
    std::atomic<size_t> taken{0};
    std::atomic<bool> beyondWindow{false};
    auto prepare = [&](const fs::path& file) -> std::optional<ImageData> {
      int index = std::stoi(file.stem().string().substr(5));
      if (size_t(index) >= taken + c.ahead) beyondWindow = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::lock_guard lock(mutex);
        prepared.push_back(index);
      }
      if (index % 5 == 4) return std::nullopt;  // one that does not decode
      ImageData image;
      image.width = index;
      return image;
    };
    {
      ImagePreparer preparer(files, c.workers, c.ahead, prepare);
      for (size_t i = 0; i < files.size(); ++i) {
        // The layout takes its time too.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Counted before the take, so that the check never lags behind
        // the preparer's own count.
        taken = i + 1;
        std::optional<ImageData> image = preparer.take(i);
        bool expected = files[i] && i % 5 != 4;
        ASSERT_EQ(image.has_value(), expected) << i;
        if (image) {
          EXPECT_EQ(image->width, int(i));
        }
      }
    }
    EXPECT_FALSE(beyondWindow);
    std::sort(prepared.begin(), prepared.end());
    std::vector<int> wanted;
    for (int i = 0; i < 40; ++i) {
      if (i % 3 != 2) wanted.push_back(i);
    }
    EXPECT_EQ(prepared, wanted);
  }
}

// A document that ends early (an error in the layout) leaves no worker
// behind and no picture half prepared.
TEST(ImagePreparer, StopsWhenTheLayoutEndsEarly) {
  std::vector<std::optional<fs::path>> files(30, fs::path("shot.png"));
  std::atomic<int> running{0};
  {
    ImagePreparer preparer(files, 4, 4, [&](const fs::path&) -> std::optional<ImageData> {
      ++running;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      return ImageData{};
    });
    EXPECT_TRUE(preparer.take(0).has_value());
  }
  EXPECT_EQ(running, 0);
}

}  // namespace
}  // namespace pagelark::pdf
