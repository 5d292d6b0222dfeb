/*
 * Drives the OCR queue with a fake engine whose timing the test controls, and once with the real
 * one. Jobs run on pool threads, and their answers are posted as tasks to a loop that the test
 * pumps on its own thread, so a test decides when a finished answer is delivered. A shared state
 * record, guarded by one mutex, lets tests hold a job, release it and see which pictures reached
 * the engine. Tests declare the state before the loop and the loop before the queue, so the queue
 * is normally destroyed first.
 */
#include "ocr/ocr_queue.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/worker_pool.h"
#include "image/image_samples.h"
#include "ocr/ocr_error.h"
#include "ocr/tesseract_recognizer.h"
#include "ocr/text_image.h"
#include "test_support.h"

namespace pagelark::ocr {
namespace {

using namespace std::chrono_literals;

// The owner's main loop: tasks posted from the workers wait here until the
// test runs them on its own thread. Its workers are a pool of real threads.
class OwnerLoop {
 public:
  Executor workers() { return pool_.executor(); }

  // The returned function keeps a pointer to this loop, so the loop has to outlive whatever may
  // still post to it.
  OcrQueue::PostToOwner poster() {
    return [this](OcrQueue::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    };
  }

  // Runs posted tasks until `done` holds; false after `limit` without it.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    // The deadline is fixed once for the whole call; a steady trickle of tasks does not extend it.
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before waiting, so a call whose goal is already met returns true
    // without needing another task.
    while (!done()) {
      OcrQueue::Task task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, end, [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs with the mutex released: the task may lead to another post, which locks the same
      // non-recursive mutex.
      task();
    }
    return true;
  }

  // Runs whatever has been posted so far.
  void drain() {
    // Unlike runUntil this does not wait: it returns as soon as the deque is empty, so work still
    // on a worker is not covered.
    for (;;) {
      OcrQueue::Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // Waits, without running anything, until `count` tasks are posted.
  bool waitForPosted(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit, [&] { return tasks_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<OcrQueue::Task> tasks_;
  // Declared last and therefore destroyed first, while the mutex, condition variable and deque
  // used by posted tasks still exist.
  WorkerPool pool_{2};
};

// A picture's width names its job: the fake answers with that number. The
// job of width `holdWidth` waits until it is released or stopped.
constexpr unsigned holdWidth = 99;

// The height is fixed at 1, so picture(5) is a 5 by 1 PNG that the fake answers with "5".
std::string picture(unsigned width) { return testing::makePng({width, 1}); }

struct FakeState {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  // Set when the held job starts and not reset, so a later wait for it still succeeds at once.
  bool holding = false;
  // Counts factory calls, including those made to fail.
  int made = 0;
  int alive = 0;  // recognizers not yet destroyed
  // How many of the next factory calls fail before one succeeds.
  int failuresLeft = 0;
  // The held job goes on until released, stop or not: a worker that gets
  // no time to notice the stop looks like this to its owner.
  bool ignoresStop = false;
  // Set once the held job has left its wait loop, whether by release or by a stop.
  bool returned = false;
  // Widths in the order the engine started on them; a job dropped before it ran leaves no entry.
  std::vector<unsigned> seen;
  // Scheduling policy of the thread that last ran a recognition; -1 until then.
  int policy = -1;
};

class FakeRecognizer : public TextRecognizer {
 public:
  // Takes no lock, because the factory constructs the fake while holding the same mutex. The
  // destructor runs outside the factory and locks for itself.
  explicit FakeRecognizer(FakeState& state) : state_(state) { ++state_.alive; }
  ~FakeRecognizer() override {
    std::lock_guard lock(state_.mutex);
    --state_.alive;
    state_.changed.notify_all();
  }

  Result<RecognizedText> recognize(image::Picture pixels, std::stop_token stop) override {
    // Held for the whole call except inside wait_for, which gives the mutex up so that a test can
    // set the release flag.
    std::unique_lock lock(state_.mutex);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &state_.policy, &param);
    state_.seen.push_back(pixels.width);
    if (pixels.width == holdWidth) {
      state_.holding = true;
      state_.changed.notify_all();
      // Polls the stop token as the engine's monitor does.
      while (!state_.released && (state_.ignoresStop || !stop.stop_requested())) {
        state_.changed.wait_for(lock, 5ms);
      }
      state_.returned = true;
      state_.changed.notify_all();
      // A job that was both released and stopped still reports cancellation; released without a
      // stop, it goes on to answer "99".
      if (stop.stop_requested()) return ocrError(OcrError::cancelled);
    }
    RecognizedText text;
    text.text = std::to_string(pixels.width);
    return text;
  }

 private:
  FakeState& state_;
};

OcrQueue::RecognizerFactory fakeFactory(FakeState& state) {
  return [&state]() -> Result<std::unique_ptr<TextRecognizer>> {
    std::lock_guard lock(state.mutex);
    ++state.made;
    // A failing call builds no recognizer, so it raises the made count but not the alive count.
    if (state.failuresLeft > 0) {
      --state.failuresLeft;
      return ocrError(OcrError::engineUnavailable);
    }
    return std::unique_ptr<TextRecognizer>(new FakeRecognizer(state));
  };
}

void waitUntilHolding(FakeState& state) {
  std::unique_lock lock(state.mutex);
  ASSERT_TRUE(state.changed.wait_for(lock, 20s, [&] { return state.holding; }));
}

TEST(OcrQueue, AnswersInOrderOnTheOwnersThreadFromAnIdleWorker) {
  FakeState state;
  OwnerLoop loop;
  OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
  std::vector<std::string> answers;
  std::thread::id owner = std::this_thread::get_id();
  // Deliberately unsorted widths: answers ordered by number would read 1, 2, 3 and fail the
  // comparison below.
  for (unsigned width : {3u, 1u, 2u}) {
    queue.recognizeBytes(picture(width), [&](Result<RecognizedText> text) {
      EXPECT_EQ(std::this_thread::get_id(), owner);
      answers.push_back(text.ok() ? text->text : text.error().description());
    });
  }
  // Workers may have finished by now, yet all three still count: a job stays pending until its
  // answer is handled on the owner's thread.
  EXPECT_EQ(queue.pendingJobs(), 3u);
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(queue.pendingJobs(), 0u);
  std::lock_guard lock(state.mutex);
  // The fake read the policy on the recognizing thread itself, so this shows that the work ran at
  // idle priority.
  EXPECT_EQ(state.policy, SCHED_IDLE);
}

TEST(OcrQueue, OneEngineServesTheJobsThatWaitAndGoesWhenNoneIsLeft) {
  FakeState state;
  OwnerLoop loop;
  OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
  std::vector<std::string> answers;
  auto record = [&](Result<RecognizedText> text) { answers.push_back(text.ok() ? text->text : "error"); };
  queue.recognizeBytes(picture(holdWidth), record);
  // The engine must be busy before the next two jobs arrive; they then truly wait behind a running
  // job.
  waitUntilHolding(state);
  queue.recognizeBytes(picture(5), record);
  queue.recognizeBytes(picture(6), record);
  {
    std::lock_guard lock(state.mutex);
    state.released = true;
    state.changed.notify_all();
  }
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }));
  {
    std::unique_lock lock(state.mutex);
    EXPECT_EQ(state.made, 1);
    // The last answer may arrive before the worker has destroyed its recognizer, so this waits for
    // the count to fall instead of reading it once.
    EXPECT_TRUE(state.changed.wait_for(lock, 20s, [&] { return state.alive == 0; }))
        << "the engine was kept after the last job";
  }
  // A screenshot after a pause loads the engine again.
  queue.recognizeBytes(picture(7), record);
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(answers, (std::vector<std::string>{std::to_string(holdWidth), "5", "6", "7"}));
  std::lock_guard lock(state.mutex);
  // One engine for the first three jobs and a second for the job after the pause.
  EXPECT_EQ(state.made, 2);
}

TEST(OcrQueue, CancelledJobsNeverCallBack) {
  FakeState state;
  OwnerLoop loop;
  OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
  std::vector<std::string> answers;
  auto record = [&](Result<RecognizedText> text) { answers.push_back(text.ok() ? text->text : "error"); };
  OcrQueue::JobId running = queue.recognizeBytes(picture(holdWidth), record);
  OcrQueue::JobId queued = queue.recognizeBytes(picture(5), record);
  queue.recognizeBytes(picture(6), record);
  waitUntilHolding(state);
  // The worker is known to be inside the held job, so this one has not started and must be skipped
  // altogether.
  queue.cancel(queued);
  queue.cancel(running);  // broken off while it runs
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"6"}));
  // A result already posted when its job is cancelled is dropped too.
  OcrQueue::JobId late = queue.recognizeBytes(picture(7), record);
  // Leaves the answer undelivered in the loop, which is the state that the cancellation below has
  // to deal with.
  ASSERT_TRUE(loop.waitForPosted(1));
  queue.cancel(late);
  queue.cancel(12345);  // unknown: ignored
  loop.drain();
  EXPECT_EQ(answers, (std::vector<std::string>{"6"}));
  EXPECT_EQ(queue.pendingJobs(), 0u);
  std::lock_guard lock(state.mutex);
  // Width 5 is absent because it was cancelled while waiting. Width 7 is present because it did
  // run; only its answer was dropped.
  EXPECT_EQ(state.seen, (std::vector<unsigned>{holdWidth, 6, 7}));
}

TEST(OcrQueue, DestructionBreaksOffTheRunningJobAndNothingCallsBackAfterwards) {
  FakeState state;
  OwnerLoop loop;
  int callbacks = 0;
  {
    OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
    queue.recognizeBytes(picture(4), [&](Result<RecognizedText>) { ++callbacks; });
    queue.recognizeBytes(picture(holdWidth), [&](Result<RecognizedText>) { ++callbacks; });
    queue.recognizeBytes(picture(8), [&](Result<RecognizedText>) { ++callbacks; });
    waitUntilHolding(state);
    // The first job's answer is posted but the loop has not run it yet; the
    // held job is never released, so only breaking it off ends it.
    ASSERT_TRUE(loop.waitForPosted(1));
  }
  // Runs the answer posted before the queue went away. The task must notice that its queue is gone
  // and leave the callback alone.
  loop.drain();
  EXPECT_EQ(callbacks, 0);
  std::lock_guard lock(state.mutex);
  // Width 8 was still waiting at destruction, so it must not have reached the engine.
  EXPECT_EQ(state.seen, (std::vector<unsigned>{4, holdWidth}));
}

TEST(OcrQueue, DestructionDoesNotWaitForAWorkerThatCannotStop) {
  // Outlives the test: the worker left running still uses it.
  static FakeState state;
  state.ignoresStop = true;
  OwnerLoop loop;
  int callbacks = 0;
  // An optional lets the test end the queue's life at a chosen moment, and from another thread.
  std::optional<OcrQueue> queue;
  queue.emplace(fakeFactory(state), loop.workers(), loop.poster());
  queue->recognizeBytes(picture(holdWidth), [&](Result<RecognizedText>) { ++callbacks; });
  queue->recognizeBytes(picture(8), [&](Result<RecognizedText>) { ++callbacks; });
  waitUntilHolding(state);

  // Destroying on a second thread keeps the test in control: a destructor that blocks shows up as
  // a timeout and does not hang the test.
  auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
  bool returnedFirst = destroyed.wait_for(20s) == std::future_status::ready;
  {
    std::unique_lock lock(state.mutex);
    // The worker must still be inside the held job here, which proves that the destructor did not
    // wait for it.
    EXPECT_FALSE(state.returned);
    state.released = true;
    state.changed.notify_all();
    // The predicate captures nothing, since the state is static. Once this holds, the worker has
    // left its wait loop.
    ASSERT_TRUE(state.changed.wait_for(lock, 20s, [] { return state.returned; }));
  }
  // Comes after the release, so even a destructor that did wait for the worker can finish and the
  // test reports its failure.
  destroyed.wait();
  EXPECT_TRUE(returnedFirst) << "the destructor waited for a worker that cannot stop";
  // The worker ends without starting the next job or calling back.
  std::this_thread::sleep_for(100ms);
  loop.drain();
  EXPECT_EQ(callbacks, 0);
  std::lock_guard lock(state.mutex);
  EXPECT_EQ(state.seen, (std::vector<unsigned>{holdWidth}));
}

TEST(OcrQueue, CallbackMayDestroyTheQueue) {
  FakeState state;
  OwnerLoop loop;
  auto queue = std::make_unique<OcrQueue>(fakeFactory(state), loop.workers(), loop.poster());
  bool called = false;
  // The queue is destroyed from inside its own callback, so the code that calls back must not
  // touch the queue afterwards.
  queue->recognizeBytes(picture(2), [&](Result<RecognizedText>) {
    called = true;
    queue.reset();
  });
  queue->recognizeBytes(picture(3), [&](Result<RecognizedText>) { ADD_FAILURE() << "called after destruction"; });
  ASSERT_TRUE(loop.runUntil([&] { return called; }));
  loop.drain();
  EXPECT_EQ(queue, nullptr);
}

TEST(OcrQueue, EngineThatCannotStartFailsTheJobAndIsTriedAgain) {
  FakeState state;
  // The first engine start fails and takes job 1 with it; job 2 calls the factory again and gets a
  // working engine.
  state.failuresLeft = 1;
  OwnerLoop loop;
  OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
  std::vector<Result<RecognizedText>> answers;
  for (unsigned width : {1u, 2u}) {
    queue.recognizeBytes(picture(width), [&](Result<RecognizedText> text) { answers.push_back(std::move(text)); });
  }
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 2; }));
  ASSERT_FALSE(answers[0].ok());
  EXPECT_EQ(answers[0].error(), ocrError(OcrError::engineUnavailable));
  ASSERT_TRUE(answers[1].ok());
  EXPECT_EQ(answers[1]->text, "2");
}

TEST(OcrQueue, ReadsImageFilesOnTheWorkerWithoutFollowingLinks) {
  testing::TempDir dir;
  testing::writeText(dir / "shot.png", picture(9));
  testing::writeText(dir / "broken.png", "geen afbeelding");
  std::filesystem::create_symlink(dir / "shot.png", dir / "link.png");
  FakeState state;
  OwnerLoop loop;
  OcrQueue queue(fakeFactory(state), loop.workers(), loop.poster());
  // No error means the picture must be read. The link points at the same good picture, so ELOOP
  // can only come from refusing to follow it.
  struct Row {
    const char* file;
    std::optional<Error> error;
  } rows[] = {
      {"shot.png", std::nullopt},
      {"link.png", posixError(ELOOP)},
      {"missing.png", posixError(ENOENT)},
      {"broken.png", ocrError(OcrError::unreadableImage)},
  };
  std::vector<Result<RecognizedText>> answers;
  for (const Row& row : rows) {
    queue.recognizeFile(dir / row.file, [&](Result<RecognizedText> text) { answers.push_back(std::move(text)); });
  }
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == std::size(rows); }));
  // Answers arrive in the order of submission, so index i belongs to rows[i].
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].file);
    if (rows[i].error) {
      ASSERT_FALSE(answers[i].ok());
      EXPECT_EQ(answers[i].error(), *rows[i].error);
    } else {
      ASSERT_TRUE(answers[i].ok());
      EXPECT_EQ(answers[i]->text, "9");
    }
  }
}

TEST(OcrQueue, RecognisesWithTesseractOnTheWorker) {
  OwnerLoop loop;
  OcrQueue queue(
      []() -> Result<std::unique_ptr<TextRecognizer>> {
        auto made = TesseractRecognizer::create();
        // The factory promises the base type, so the error is passed on by hand and the pointer
        // converted below.
        if (!made) return made.error();
        return std::unique_ptr<TextRecognizer>(std::move(*made));
      },
      loop.workers(), loop.poster());
  std::optional<Result<RecognizedText>> answer;
  queue.recognizeBytes(testing::drawText(700, 120, {"Achtergrond werkt zonder haast"}).png,
                       [&](Result<RecognizedText> text) { answer.emplace(std::move(text)); });
  // Far more than the usual 20 seconds: this job loads real language models and runs on an
  // idle-priority worker.
  ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }, 120s));
  ASSERT_TRUE(answer->ok()) << answer->error().description();
  EXPECT_EQ((*answer)->text, "Achtergrond werkt zonder haast");
  EXPECT_EQ((*answer)->words.size(), 4u);
}

}  // namespace
}  // namespace pagelark::ocr
