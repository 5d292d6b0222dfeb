#pragma once

#include <glib.h>

#include <cstddef>

#include "base/glib_handles.h"
#include "base/worker_pool.h"
#include "ports/event_loop.h"

namespace pagelark {

// The event loop on GLib's default main context, shared by the GTK app and
// the headless driver. Work for workers goes to one bounded pool of
// threads (see WorkerPool).
class GLibEventLoop final : public EventLoop {
 public:
  // The fewest worker threads allowed: the page lookup of a screenshot
  // must find a thread while an export, a download and a transcription
  // each hold one.
  static constexpr std::size_t kMinWorkers = 8;
  // kMinWorkers, or one per core on a machine with more.
  static std::size_t defaultWorkers();

  explicit GLibEventLoop(std::size_t workers = defaultWorkers());
  ~GLibEventLoop() override;

  TimerId postDelayed(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  std::shared_ptr<MainThreadPoster> poster() override { return poster_; }
  Executor workers() override { return workers_.executor(); }
  // The pool's threads now.
  std::size_t workerThreads() const { return workers_.threads(); }

  // Runs the loop until quit() (used by the headless driver; GTK runs its
  // own loop on the same context).
  void run();
  void quit();
  // Runs pending events once without blocking; for tests.
  bool iterate(bool mayBlock);

 private:
  glib::MainContext context_;
  glib::MainLoop loop_;
  std::shared_ptr<MainThreadPoster> poster_;
  WorkerPool workers_;
};

}  // namespace pagelark
