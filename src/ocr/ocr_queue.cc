#include "ocr/ocr_queue.h"

#include <malloc.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "base/capped_read.h"
#include "base/outside_file.h"
#include "base/worker_pool.h"
#include "ocr/ocr_error.h"

namespace pagelark::ocr {

struct OcrQueue::WorkerSide {
  RecognizerFactory makeRecognizer;
  PostToOwner post;
  // Made by the first job of a run and let go by its last (run()); the
  // queue runs one job at a time.
  std::unique_ptr<TextRecognizer> recognizer;

  std::mutex mutex;
  // The stop of every job not yet done: cancelling a job or the queue
  // stops it, waiting or running.
  std::unordered_map<JobId, std::stop_source> stops;
};

struct OcrQueue::OwnerSide {
  std::unordered_map<JobId, Done> callbacks;

  void finish(JobId id, Result<RecognizedText> result) {
    auto found = callbacks.find(id);
    if (found == callbacks.end()) return;
    // The callback may destroy the queue, so nothing of it is touched after.
    Done done = std::move(found->second);
    callbacks.erase(found);
    done(std::move(result));
  }
};

OcrQueue::OcrQueue(RecognizerFactory makeRecognizer, Executor workers, PostToOwner post)
    : worker_(std::make_shared<WorkerSide>()), owner_(std::make_shared<OwnerSide>()), jobs_(std::move(workers)) {
  worker_->makeRecognizer = std::move(makeRecognizer);
  worker_->post = std::move(post);
}

OcrQueue::~OcrQueue() {
  {
    std::lock_guard lock(worker_->mutex);
    for (auto& [id, stop] : worker_->stops) stop.request_stop();
  }
  // The waiting jobs go now. When the running one is back in time, the
  // recognizer goes with worker_ on this thread; else with that job.
  (void)jobs_.close(stopWait);
}

OcrQueue::JobId OcrQueue::recognizeBytes(std::string bytes, Done done) {
  return add(Job{0, std::move(bytes), {}}, std::move(done));
}

OcrQueue::JobId OcrQueue::recognizeFile(std::filesystem::path file, Done done) {
  return add(Job{0, {}, std::move(file)}, std::move(done));
}

OcrQueue::JobId OcrQueue::add(Job job, Done done) {
  job.id = nextId_++;
  JobId id = job.id;
  owner_->callbacks.emplace(id, std::move(done));
  std::stop_source stop;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stops.emplace(id, stop);
  }
  jobs_.post([worker = worker_, owner = std::weak_ptr<OwnerSide>(owner_), job = std::move(job), stop]() mutable {
    run(*worker, job, stop.get_token(), owner);
  });
  return id;
}

void OcrQueue::cancel(JobId id) {
  owner_->callbacks.erase(id);
  std::lock_guard lock(worker_->mutex);
  auto found = worker_->stops.find(id);
  if (found == worker_->stops.end()) return;
  found->second.request_stop();
  worker_->stops.erase(found);
}

std::size_t OcrQueue::pendingJobs() const { return owner_->callbacks.size(); }

Result<RecognizedText> OcrQueue::recognizeJob(WorkerSide& worker, Job& job, std::stop_token stop) {
  if (!worker.recognizer) {
    // Loading the engine cannot be broken off, and a thread at the lowest
    // priority gets next to no time on a busy machine: the queue's owner
    // would then wait that long for it when it ends (quitting the app
    // during a compile). So the engine loads at the worker's own priority,
    // and only the recognition, which stops when asked, runs at the lowest.
    Result<std::unique_ptr<TextRecognizer>> made = worker.makeRecognizer();
    if (!made) return made.error();
    worker.recognizer = std::move(*made);
  }
  if (!job.file.empty()) {
    Result<std::string> bytes = files::readFileCapped(job.file, files::maxImageBytes);
    if (bytes) {
      job.bytes = std::move(*bytes);
    } else {
      return bytes.error().code() == EFBIG ? ocrError(OcrError::imageTooLarge) : bytes.error();
    }
  }
  WorkerPool::lowerPriorityForThisTask();
  return worker.recognizer->recognizeImage(job.bytes, stop);
}

void OcrQueue::run(WorkerSide& worker, Job& job, std::stop_token stop, const std::weak_ptr<OwnerSide>& owner) {
  // A job cancelled while it waited never starts, and a stopped one never
  // calls back.
  if (!stop.stop_requested()) {
    Result<RecognizedText> result = recognizeJob(worker, job, stop);
    if (!stop.stop_requested()) {
      // std::function needs a copyable task; the result travels shared.
      auto shared = std::make_shared<Result<RecognizedText>>(std::move(result));
      worker.post([owner, id = job.id, shared] {
        if (std::shared_ptr<OwnerSide> alive = owner.lock()) alive->finish(id, std::move(*shared));
      });
    }
  }
  bool last;
  {
    std::lock_guard lock(worker.mutex);
    worker.stops.erase(job.id);
    last = worker.stops.empty();
  }
  // The engine and what it read hold some 80 MB while screenshots come in;
  // when none waits any more, both go back to the system, and the next job
  // loads the engine again (a fraction of a second, against seconds for
  // reading a screenshot). A job added meanwhile runs only after this one.
  if (last) {
    worker.recognizer.reset();
    malloc_trim(0);
  }
}

}  // namespace pagelark::ocr
