#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/executor.h"
#include "base/serial_queue.h"
#include "ocr/recognized_text.h"
#include "ocr/text_recognizer.h"

namespace pagelark::ocr {

// Reads the text of images one after the other on the workers (a
// SerialQueue, so a long backlog holds at most one of the pool's threads);
// the recognition runs at the lowest priority, so that it only ever uses
// time nothing else wants (the engine loads before that; it is made by the
// first job of a run and let go, with the memory it used, once no job
// waits). Jobs are handed in on the owner's thread (the main
// loop); each result comes back on that thread through `post`.
//
// Callbacks never outlive the queue: a cancelled job never calls back, and
// the destructor drops the jobs that have not started, breaks off a
// running recognition and turns results already posted but not yet run
// into nothing. It waits for the running job at most `stopWait`: at the
// lowest priority on a busy machine the job may get no time to notice the
// stop, and quitting the app must not wait for the machine to become idle.
// A job not back by then is left to end on its own; it holds what it uses.
class OcrQueue {
 public:
  using Task = std::function<void()>;
  // Runs a task on the owner's thread later; called from the workers.
  using PostToOwner = std::function<void(Task)>;
  // Makes the recognizer; called on a worker before the first job, and
  // again at the next job when it failed.
  using RecognizerFactory = std::function<Result<std::unique_ptr<TextRecognizer>>()>;
  using Done = std::function<void(Result<RecognizedText>)>;
  using JobId = std::uint64_t;

  static constexpr std::chrono::milliseconds stopWait{2000};

  // The jobs run through `workers`.
  OcrQueue(RecognizerFactory makeRecognizer, Executor workers, PostToOwner post);
  ~OcrQueue();
  OcrQueue(const OcrQueue&) = delete;
  OcrQueue& operator=(const OcrQueue&) = delete;

  // Queues the PNG or JPEG `bytes`; `done` runs on the owner's thread with
  // the text or the reason there is none.
  JobId recognizeBytes(std::string bytes, Done done);
  // Queues the image file at `file`, read on a worker without following
  // a link and up to files::maxImageBytes, the cap of every image.
  JobId recognizeFile(std::filesystem::path file, Done done);
  // Drops a job that has not called back yet; a running recognition is
  // broken off. An unknown or finished id is ignored.
  void cancel(JobId id);
  // Jobs whose callback has not run yet.
  std::size_t pendingJobs() const;

 private:
  struct Job {
    JobId id = 0;
    std::string bytes;
    std::filesystem::path file;
  };
  struct WorkerSide;
  struct OwnerSide;

  JobId add(Job job, Done done);
  static void run(WorkerSide& worker, Job& job, std::stop_token stop, const std::weak_ptr<OwnerSide>& owner);
  // Loads the engine on first use, reads the job's file and recognizes it.
  static Result<RecognizedText> recognizeJob(WorkerSide& worker, Job& job, std::stop_token stop);

  // Shared with the queued jobs; a running one may outlive the queue.
  std::shared_ptr<WorkerSide> worker_;
  // Only the queue holds it; posted results hold it weakly and find it gone
  // once the queue is.
  std::shared_ptr<OwnerSide> owner_;
  JobId nextId_ = 1;
  SerialQueue jobs_;
};

}  // namespace pagelark::ocr
