#include "export/pdf_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/executor.h"
#include "base/worker_pool.h"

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
      WorkerPool pool(c.workers);
      ImagePreparer preparer(files, pool.executor(), c.workers, c.ahead, prepare);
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
    WorkerPool pool(4);
    ImagePreparer preparer(files, pool.executor(), 4, 4, [&](const fs::path&) -> std::optional<ImageData> {
      ++running;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      return ImageData{};
    });
    EXPECT_TRUE(preparer.take(0).has_value());
  }
  EXPECT_EQ(running, 0);
}

// With no worker free (the helpers handed out never start while the layout
// runs) the layout prepares every picture itself, in order, and the
// helpers that start after the preparer is gone find nothing to do.
TEST(ImagePreparer, TheLayoutPreparesWhatNoHelperHasStarted) {
  std::vector<std::optional<fs::path>> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(i % 4 == 3 ? std::nullopt : std::optional<fs::path>("shot-" + std::to_string(i) + ".png"));
  }
  std::vector<std::function<void()>> neverStarted;
  Executor busy = [&](std::function<void()> task) { neverStarted.push_back(std::move(task)); };
  std::vector<int> prepared;
  auto prepare = [&](const fs::path& file) -> std::optional<ImageData> {
    ImageData image;
    image.width = std::stoi(file.stem().string().substr(5));
    prepared.push_back(image.width);
    return image;
  };
  {
    ImagePreparer preparer(files, busy, 4, 3, prepare);
    EXPECT_EQ(neverStarted.size(), 3u) << "as many helpers as the window has pictures";
    for (size_t i = 0; i < files.size(); ++i) {
      std::optional<ImageData> image = preparer.take(i);
      ASSERT_EQ(image.has_value(), files[i].has_value()) << i;
      if (image) {
        EXPECT_EQ(image->width, int(i));
      }
    }
  }
  EXPECT_EQ(neverStarted.size(), 3u) << "a helper still waiting is not handed out again";
  for (auto& helper : neverStarted) helper();
  EXPECT_EQ(prepared, (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9, 10}));
}

}  // namespace
}  // namespace pagelark::pdf
