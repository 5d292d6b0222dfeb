/*
 * Runs tasks on GLib's default main context, as timers or as idle sources posted through a
 * ContextPoster. Both go through attach(), which gives the source a heap copy of the task; the
 * source runs it once and then frees it.
 */
#include "os/glib_event_loop.h"

#include <algorithm>
#include <thread>

namespace pagelark {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<EventLoop::Task*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, so a cancelled task is freed without having run.
void deleteTask(gpointer data) { delete static_cast<EventLoop::Task*>(data); }

guint attach(GMainContext* context, glib::Source source, EventLoop::Task task) {
  g_source_set_callback(source.get(), runOnce, new EventLoop::Task(std::move(task)), deleteTask);
  return g_source_attach(source.get(), context);
}

class ContextPoster final : public MainThreadPoster {
 public:
  // Holds its own reference, so a poster that outlives the loop still has a valid context.
  explicit ContextPoster(GMainContext* context) : context_(g_main_context_ref(context)) {}
  void post(std::function<void()> task) override {
    // Idle sources have a lower priority than timers, so a due timer runs before posted tasks.
    attach(context_.get(), glib::Source(g_idle_source_new()), std::move(task));
  }

 private:
  glib::MainContext context_;
};

}  // namespace

std::size_t GLibEventLoop::defaultWorkers() {
  // hardware_concurrency() may return 0 when unknown; 0 or 4 cores give 8 workers, 16 give 16.
  return std::max<std::size_t>(kMinWorkers, std::thread::hardware_concurrency());
}

GLibEventLoop::GLibEventLoop(std::size_t workers)
    : context_(g_main_context_ref(g_main_context_default())),
      loop_(g_main_loop_new(context_.get(), FALSE)),
      poster_(std::make_shared<ContextPoster>(context_.get())),
      workers_(workers) {}

GLibEventLoop::~GLibEventLoop() = default;

EventLoop::TimerId GLibEventLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
  return attach(context_.get(), glib::Source(g_timeout_source_new(guint(delay.count()))), std::move(task));
}

void GLibEventLoop::cancel(TimerId id) {
  // A timer that has already fired is no longer found, and cancelling it does nothing.
  if (GSource* source = g_main_context_find_source_by_id(context_.get(), id)) g_source_destroy(source);
}

void GLibEventLoop::run() { g_main_loop_run(loop_.get()); }

void GLibEventLoop::quit() { g_main_loop_quit(loop_.get()); }

bool GLibEventLoop::iterate(bool mayBlock) { return g_main_context_iteration(context_.get(), mayBlock); }

}  // namespace pagelark
