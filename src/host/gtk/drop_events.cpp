// File drags over the web view. A drop target for file lists sits on the web view in the capture
// phase, ahead of the engine's own drop handling on the same widget: a drag it takes never
// reaches the engine, so the page's HTML5 drag events do not see it and a dropped file never
// makes the view navigate to its file:// address. The drag's data is read as soon as it enters
// (preload), because text/uri-list also carries links: a drag that names no local file (a link
// dragged from a browser) is rejected and goes on to the engine as before.

#include "host/gtk/drop_events.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/file_drops.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {
namespace {

constexpr char kKey[] = "tavro-drop-watch";

// One per web view, owned by its drop target.
struct DropWatch {
  explicit DropWatch(WebKitWebView* v) : view(v) {}
  ~DropWatch() {
    if (over_timer != 0) g_source_remove(over_timer);
  }
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  WebKitWebView* view;  // the drop target's widget, which outlives it
  FileDragFeed feed;
  guint over_timer = 0;  // sends a coalesced drag_over when it is due
};

std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

void send(DropWatch& watch, const std::vector<HostEvent>& events) {
  if (events.empty()) return;
  // No state yet: the document has never listened, so nobody would hear it.
  DocumentState* doc = existing_document_state(watch.view);
  if (doc == nullptr) return;
  for (const HostEvent& e : events) emit_host_event(*doc, e.event, e.payload);
}

void stop_timer(DropWatch& watch) {
  if (watch.over_timer != 0) g_source_remove(watch.over_timer);
  watch.over_timer = 0;
}

void schedule_over(DropWatch& watch);

gboolean on_over_due(gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  watch->over_timer = 0;
  send(*watch, watch->feed.flush(now_ms()));
  schedule_over(*watch);
  return G_SOURCE_REMOVE;
}

void schedule_over(DropWatch& watch) {
  if (watch.over_timer != 0) return;
  if (auto due = watch.feed.due_in(now_ms())) {
    watch.over_timer = g_timeout_add(static_cast<guint>(*due), on_over_due, &watch);
  }
}

// The local files of a dropped file list, in its order; URIs without a local path are left out.
std::vector<std::string> local_paths(const GValue* value) {
  std::vector<std::string> out;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return out;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (list == nullptr) return out;
  // The list is ours, its files are the file list's.
  std::unique_ptr<GSList, decltype(&g_slist_free)> files(gdk_file_list_get_files(list),
                                                         &g_slist_free);
  for (GSList* f = files.get(); f != nullptr; f = f->next) {
    g_autofree char* path = g_file_get_path(G_FILE(f->data));
    if (path != nullptr) out.emplace_back(path);
  }
  return out;
}

DropWatch& watch_of(gpointer data) { return *static_cast<DropWatch*>(data); }

// A copy whenever the source offers one: a source told "moved" may delete the player's file.
// Move is taken too, for sources that offer nothing else (file managers that prefer moving).
constexpr auto kActions = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE);

GdkDragAction preferred_action(GtkDropTarget* target) {
  GdkDrop* drop = gtk_drop_target_get_current_drop(target);
  const GdkDragAction offered = drop != nullptr ? gdk_drop_get_actions(drop) : GDK_ACTION_COPY;
  return (offered & GDK_ACTION_COPY) != 0 ? GDK_ACTION_COPY : GDK_ACTION_MOVE;
}

GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer data) {
  send(watch_of(data), watch_of(data).feed.moved({x, y}, now_ms()));
  return preferred_action(target);
}

GdkDragAction on_motion(GtkDropTarget* target, double x, double y, gpointer data) {
  DropWatch& watch = watch_of(data);
  send(watch, watch.feed.moved({x, y}, now_ms()));
  schedule_over(watch);
  return preferred_action(target);
}

void on_value(GObject* object, GParamSpec*, gpointer data) {
  auto* target = GTK_DROP_TARGET(object);
  const GValue* value = gtk_drop_target_get_value(target);
  if (value == nullptr) return;  // cleared when the drag ends
  auto paths = local_paths(value);
  if (paths.empty()) {
    gtk_drop_target_reject(target);
    return;
  }
  send(watch_of(data), watch_of(data).feed.files_known(std::move(paths), now_ms()));
}

void on_leave(GtkDropTarget*, gpointer data) {
  stop_timer(watch_of(data));
  send(watch_of(data), watch_of(data).feed.left());
}

gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
  DropWatch& watch = watch_of(data);
  stop_timer(watch);
  const auto paths = local_paths(value);
  send(watch, watch.feed.dropped(paths, {x, y}));
  return paths.empty() ? FALSE : TRUE;
}

}  // namespace

void watch_file_drops(WebKitWebView* view) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, kActions);
  gtk_drop_target_set_preload(target, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* watch = new DropWatch(view);
  g_object_set_data_full(G_OBJECT(target), kKey, watch,
                         [](gpointer p) { delete static_cast<DropWatch*>(p); });
  g_signal_connect(target, "enter", G_CALLBACK(on_enter), watch);
  g_signal_connect(target, "motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(target, "notify::value", G_CALLBACK(on_value), watch);
  g_signal_connect(target, "leave", G_CALLBACK(on_leave), watch);
  g_signal_connect(target, "drop", G_CALLBACK(on_drop), watch);
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(target));  // the view owns it
}

}  // namespace tavro::host::gtk
