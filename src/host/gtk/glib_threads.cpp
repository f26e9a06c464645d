#include "host/gtk/glib_threads.hpp"

#include <gio/gio.h>

#include <functional>
#include <utility>

namespace tavro::host::gtk {
namespace {

using Step = std::function<void()>;

void run_work(GTask* task, gpointer, gpointer data, GCancellable*) {
  (*static_cast<Step*>(data))();
  g_task_return_boolean(task, TRUE);
}

void on_work_done(GObject*, GAsyncResult*, gpointer data) {
  const std::unique_ptr<Step> back(static_cast<Step*>(data));
  (*back)();
}

class GlibThreads final : public OffThread {
 public:
  // The work is the task's data, released wherever the task is finalised (possibly the
  // worker); `back` travels as the callback's data, so that it is run and released on the UI
  // thread, whose main context made the task.
  void run(Step work, Step back) override {
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_work_done, new Step(std::move(back)));
    g_task_set_task_data(task, new Step(std::move(work)),
                         [](gpointer p) { delete static_cast<Step*>(p); });
    g_task_run_in_thread(task, run_work);
  }
};

}  // namespace

std::unique_ptr<OffThread> glib_threads() {
  return std::make_unique<GlibThreads>();
}

}  // namespace tavro::host::gtk
