#include "host/gtk/body_stream.hpp"

#include <cstring>

namespace {

using tavro::host::gtk::kReadsPerTurn;
using tavro::host::gtk::kYieldAtMostMs;
using tavro::host::gtk::kYieldPriority;

struct TavroBodyStream {
  GInputStream parent;
  GBytes* bytes;
  gsize offset;
  bool counted;  // among g_unread_bodies
};

struct TavroBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TavroBodyStream, tavro_body_stream, G_TYPE_INPUT_STREAM)

// Reads completed since the main loop last reached kYieldPriority, counted by a one-shot idle
// source at that priority queued when a read finds none waiting. Counted in reads, not time: the
// time between reads also holds the loop's other work (a frame's painting), which must not count
// against the reads. Only touched on the main loop's thread.
struct LoopWatch {
  bool waiting = false;
  int reads = 0;
};
LoopWatch g_watch;
// Bodies not yet read to their end. One body alone leaves the loop its turns (the engine's reads
// of one body come with gaps), so reads are only held back while two or more are being read.
int g_unread_bodies = 0;

void uncount(TavroBodyStream* self) {
  if (!self->counted) return;
  self->counted = false;
  --g_unread_bodies;
}

gboolean on_loop_reached(gpointer) {
  g_watch.waiting = false;
  return G_SOURCE_REMOVE;
}

// True when kReadsPerTurn reads have completed without the loop reaching kYieldPriority.
bool loop_owed_a_turn() {
  if (!g_watch.waiting) {
    g_watch = LoopWatch{true, 0};
    g_idle_add_full(kYieldPriority, on_loop_reached, nullptr, nullptr);
  }
  return ++g_watch.reads > kReadsPerTurn;
}

gssize copy_out(TavroBodyStream* self, void* buffer, gsize count) {
  gsize size = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(self->bytes, &size));
  const gsize n = MIN(count, size - self->offset);
  if (n > 0) std::memcpy(buffer, data + self->offset, n);
  self->offset += n;
  if (self->offset == size) uncount(self);
  return static_cast<gssize>(n);
}

gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  return copy_out(reinterpret_cast<TavroBodyStream*>(stream), buffer, count);
}

// A read held back below the redraws: it completes from whichever of its two sources runs
// first, the idle one at kYieldPriority or the timer at the engine's priority.
struct HeldRead {
  GTask* task;  // owned
  void* buffer;
  gsize count;
  guint idle = 0;
  guint timer = 0;
};

void complete(GTask* task, void* buffer, gsize count) {
  auto* self = static_cast<TavroBodyStream*>(g_task_get_source_object(task));
  if (g_task_return_error_if_cancelled(task)) return;
  g_task_return_int(task, copy_out(self, buffer, count));
}

// Either way the loop has had its turn: the count starts again.
gboolean release_held(HeldRead* held, guint other) {
  g_source_remove(other);
  g_watch.reads = 0;
  complete(held->task, held->buffer, held->count);
  g_object_unref(held->task);
  delete held;
  return G_SOURCE_REMOVE;
}

void hold(GTask* task, void* buffer, gsize count, int engine_priority) {
  auto* held = new HeldRead{task, buffer, count};
  held->idle = g_idle_add_full(
      kYieldPriority,
      [](gpointer p) {
        auto* h = static_cast<HeldRead*>(p);
        return release_held(h, h->timer);
      },
      held, nullptr);
  held->timer = g_timeout_add_full(
      engine_priority, kYieldAtMostMs,
      [](gpointer p) {
        auto* h = static_cast<HeldRead*>(p);
        return release_held(h, h->idle);
      },
      held, nullptr);
}

void read_async_fn(GInputStream* stream, void* buffer, gsize count, int priority,
                   GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (g_unread_bodies > 1 && loop_owed_a_turn()) {
    hold(task, buffer, count, priority);
    return;
  }
  // Returned from the read's own turn of the loop, GTask completes it in a later one, at the
  // task's priority.
  complete(task, buffer, count);
  g_object_unref(task);
}

gssize read_finish_fn(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_fn(GInputStream*, GCancellable*, GError**) {
  return TRUE;
}

void finalize(GObject* object) {
  auto* self = reinterpret_cast<TavroBodyStream*>(object);
  uncount(self);
  g_bytes_unref(self->bytes);
  G_OBJECT_CLASS(tavro_body_stream_parent_class)->finalize(object);
}

void tavro_body_stream_class_init(TavroBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async_fn;
  input->read_finish = read_finish_fn;
  input->close_fn = close_fn;
}

void tavro_body_stream_init(TavroBodyStream* self) {
  self->bytes = nullptr;
  self->offset = 0;
  self->counted = false;
}

}  // namespace

namespace tavro::host::gtk {

GInputStream* body_stream_new(GBytes* bytes) {
  auto* self = static_cast<TavroBodyStream*>(g_object_new(tavro_body_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  self->counted = g_bytes_get_size(bytes) > 0;
  if (self->counted) ++g_unread_bodies;
  return G_INPUT_STREAM(self);
}

}  // namespace tavro::host::gtk
