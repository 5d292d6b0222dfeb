#include "os/glib_event_loop.h"

#include <thread>

namespace pagelark {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<EventLoop::Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<EventLoop::Task*>(data); }

guint attach(GMainContext* context, GSource* source, EventLoop::Task task) {
  g_source_set_callback(source, runOnce, new EventLoop::Task(std::move(task)), deleteTask);
  guint id = g_source_attach(source, context);
  g_source_unref(source);
  return id;
}

class ContextPoster final : public MainThreadPoster {
 public:
  explicit ContextPoster(GMainContext* context) : context_(g_main_context_ref(context)) {}
  ~ContextPoster() override { g_main_context_unref(context_); }
  void post(std::function<void()> task) override {
    attach(context_, g_idle_source_new(), std::move(task));
  }

 private:
  GMainContext* context_;
};

}  // namespace

GLibEventLoop::GLibEventLoop()
    : context_(g_main_context_ref(g_main_context_default())),
      loop_(g_main_loop_new(context_, FALSE)),
      poster_(std::make_shared<ContextPoster>(context_)) {}

GLibEventLoop::~GLibEventLoop() {
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

EventLoop::TimerId GLibEventLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
  return attach(context_, g_timeout_source_new(guint(delay.count())), std::move(task));
}

void GLibEventLoop::cancel(TimerId id) {
  if (GSource* source = g_main_context_find_source_by_id(context_, id)) g_source_destroy(source);
}

void GLibEventLoop::runOnWorker(Task work) { std::thread(std::move(work)).detach(); }

void GLibEventLoop::run() { g_main_loop_run(loop_); }

void GLibEventLoop::quit() { g_main_loop_quit(loop_); }

bool GLibEventLoop::iterate(bool mayBlock) { return g_main_context_iteration(context_, mayBlock); }

}  // namespace pagelark
