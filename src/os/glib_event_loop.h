#pragma once

#include <glib.h>

#include "ports/event_loop.h"

namespace pagelark {

// The event loop on GLib's default main context, shared by the GTK app and
// the headless driver.
class GLibEventLoop final : public EventLoop {
 public:
  GLibEventLoop();
  ~GLibEventLoop() override;

  TimerId postDelayed(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;
  void runOnWorker(Task work) override;
  std::shared_ptr<MainThreadPoster> poster() override { return poster_; }

  // Runs the loop until quit() (used by the headless driver; GTK runs its
  // own loop on the same context).
  void run();
  void quit();
  // Runs pending events once without blocking; for tests.
  bool iterate(bool mayBlock);

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::shared_ptr<MainThreadPoster> poster_;
};

}  // namespace pagelark
