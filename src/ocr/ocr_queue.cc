#include "ocr/ocr_queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/capped_read.h"
#include "base/outside_file.h"
#include "ocr/ocr_error.h"

namespace pagelark::ocr {
namespace {

// SCHED_IDLE runs the thread only when a processor has nothing else to do;
// where that is refused, the weakest nice value. Threads the engine starts
// from this one inherit it.
void lowerThisThreadsPriority() {
  sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace

struct OcrQueue::WorkerSide {
  RecognizerFactory makeRecognizer;
  PostToOwner post;

  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<Job> jobs;
  JobId running = 0;
  std::optional<std::stop_source> runningStop;
  // Set as the worker's loop returns.
  bool ended = false;
  std::condition_variable endedChanged;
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

OcrQueue::OcrQueue(RecognizerFactory makeRecognizer, PostToOwner post)
    : worker_(std::make_shared<WorkerSide>()), owner_(std::make_shared<OwnerSide>()) {
  worker_->makeRecognizer = std::move(makeRecognizer);
  worker_->post = std::move(post);
  thread_ = std::jthread(run, worker_, std::weak_ptr<OwnerSide>(owner_));
}

OcrQueue::~OcrQueue() {
  thread_.request_stop();
  if (!thread_.joinable()) return;
  bool ended;
  {
    std::unique_lock lock(worker_->mutex);
    ended = worker_->endedChanged.wait_for(lock, stopWait, [this] { return worker_->ended; });
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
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
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back(std::move(job));
  }
  worker_->wake.notify_one();
  return id;
}

void OcrQueue::cancel(JobId id) {
  owner_->callbacks.erase(id);
  std::lock_guard lock(worker_->mutex);
  std::erase_if(worker_->jobs, [id](const Job& job) { return job.id == id; });
  if (worker_->running == id && worker_->runningStop) worker_->runningStop->request_stop();
}

std::size_t OcrQueue::pendingJobs() const { return owner_->callbacks.size(); }

Result<RecognizedText> OcrQueue::recognizeJob(WorkerSide& worker, std::unique_ptr<TextRecognizer>& recognizer, Job& job,
                                              std::stop_token stop) {
  if (!recognizer) {
    // Loading the engine cannot be broken off, and a thread at the lowest
    // priority gets next to no time on a busy machine: the queue's owner
    // would then wait that long for it when it ends (quitting the app
    // during a compile). So the engine loads at the thread's first
    // priority, once, and only the recognition, which stops when asked,
    // runs at the lowest. The priority cannot be raised again without
    // privileges, hence this order.
    Result<std::unique_ptr<TextRecognizer>> made = worker.makeRecognizer();
    lowerThisThreadsPriority();
    if (made) {
      recognizer = std::move(*made);
    } else {
      return made.error();
    }
  }
  if (!job.file.empty()) {
    Result<std::string> bytes = files::readFileCapped(job.file, files::maxImageBytes);
    if (bytes) {
      job.bytes = std::move(*bytes);
    } else {
      return bytes.error().code() == EFBIG ? ocrError(OcrError::imageTooLarge) : bytes.error();
    }
  }
  return recognizer->recognizeImage(job.bytes, stop);
}

void OcrQueue::run(std::stop_token stop, std::shared_ptr<WorkerSide> shared, std::weak_ptr<OwnerSide> owner) {
  WorkerSide& worker = *shared;
  std::unique_ptr<TextRecognizer> recognizer;
  // The recognizer goes first: the queue's owner counts on nothing of the
  // worker being busy once `ended` is set.
  struct Ending {
    WorkerSide& worker;
    std::unique_ptr<TextRecognizer>& recognizer;
    ~Ending() {
      recognizer.reset();
      std::lock_guard lock(worker.mutex);
      worker.ended = true;
      worker.endedChanged.notify_all();
    }
  } ending{worker, recognizer};
  for (;;) {
    Job job;
    std::stop_source jobStop;
    {
      std::unique_lock lock(worker.mutex);
      // A stopped queue starts nothing more, whatever is still queued.
      worker.wake.wait(lock, stop, [&] { return !worker.jobs.empty(); });
      if (stop.stop_requested()) return;
      job = std::move(worker.jobs.front());
      worker.jobs.pop_front();
      worker.running = job.id;
      worker.runningStop = jobStop;
    }
    // Stopping the queue breaks off the job too.
    std::stop_callback stopJob(stop, [&jobStop] { jobStop.request_stop(); });

    Result<RecognizedText> result = recognizeJob(worker, recognizer, job, jobStop.get_token());

    {
      std::lock_guard lock(worker.mutex);
      worker.running = 0;
      worker.runningStop.reset();
    }
    if (jobStop.stop_requested()) continue;
    // std::function needs a copyable task; the result travels shared.
    auto shared = std::make_shared<Result<RecognizedText>>(std::move(result));
    worker.post([owner, id = job.id, shared] {
      if (std::shared_ptr<OwnerSide> alive = owner.lock()) alive->finish(id, std::move(*shared));
    });
  }
}

}  // namespace pagelark::ocr
