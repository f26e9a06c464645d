// File drags over the window. A drop target for file lists sits on the window, ahead of the
// engine's own drop controllers on the web view inside it, which sit the drag out (see
// park_engine): the engine sees no motion and no drop of a drag it takes, so the page's HTML5
// dragover and drop do not fire for it and a dropped file never makes the view navigate to its
// file:// address. The drag's
// data is read as soon as it enters (preload), because text/uri-list also carries links: a drag
// that names no local file (a link dragged from a browser) is rejected and goes on to the engine.
//
// Links and text go to the engine, so that a text field of the page still takes them. Where the
// page has no drop zone the engine would load a dropped link or URL-like text in the window,
// replacing the game; the page script's guard (web_extension/drop_guard.cpp) prevents that only
// in frames that run scripts, not in a sandboxed frame. So, in this process, for every frame: while
// the engine delivers a drop (from its drop handler until GTK lets the drop go, which follows the
// engine's answer, after any navigation the drop asked for) no navigation is admitted.

#include "host/gtk/drop_events.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/file_drops.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {
namespace {

constexpr char kKey[] = "tavro-drop-watch";

using ControllerRef = GObjectPtr<GtkEventController>;

// One per web view, owned by its drop target.
struct DropWatch {
  explicit DropWatch(WebKitWebView* v) : view(v) {}
  ~DropWatch();
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  WebKitWebView* view;  // in the drop target's window; cleared if it goes first
  GtkEventController* target = nullptr;
  FileDragFeed feed;
  guint over_timer = 0;  // sends a coalesced drag_over when it is due
  // The engine's drop controllers while a drag is ours, with the phase each had.
  std::vector<std::pair<ControllerRef, GtkPropagationPhase>> parked;
  // A drop the engine is delivering to the page (not ours, not held: watched until it goes).
  GdkDrop* delivering = nullptr;
  guint delivering_timer = 0;
};

// GTK hands every drag motion to each drop controller of the widget, whatever an earlier one
// did with it (only the drop itself goes to the first taker): without this the engine would
// fire the page's dragover for every motion of a drag the shell takes. Its controllers are
// taken out of event handling (phase NONE) when the drag enters the window, until the drag
// ends or turns out not to be ours. Trap: the crossing into the web view still reaches the
// engine whatever the phase, and the page gets one dragenter (blocking the engine's handlers
// and refusing its accept did not stop it either).
void park_engine(DropWatch& watch) {
  if (!watch.parked.empty()) return;
  // Watching a widget's controllers costs GTK some bookkeeping for as long as the list lives:
  // it is read once per drag and let go.
  g_autoptr(GListModel) all = gtk_widget_observe_controllers(GTK_WIDGET(watch.view));
  for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
    ControllerRef c = adopt(GTK_EVENT_CONTROLLER(g_list_model_get_item(all, i)));
    const bool drop_related = GTK_IS_DROP_TARGET_ASYNC(c.get()) || GTK_IS_DROP_TARGET(c.get()) ||
                              GTK_IS_DROP_CONTROLLER_MOTION(c.get());
    const GtkPropagationPhase phase = gtk_event_controller_get_propagation_phase(c.get());
    if (c.get() == watch.target || !drop_related || phase == GTK_PHASE_NONE) continue;
    gtk_event_controller_set_propagation_phase(c.get(), GTK_PHASE_NONE);
    watch.parked.emplace_back(std::move(c), phase);
  }
}

void unpark_engine(DropWatch& watch) {
  for (auto& [controller, phase] : watch.parked) {
    gtk_event_controller_set_propagation_phase(controller.get(), phase);
  }
  watch.parked.clear();
}

// ---- drops the engine delivers ---------------------------------------------------------------

// Longest a drop counts as being delivered, should GTK keep the drop alive past its end: the
// engine answers a drop within a moment, and navigations must not stay refused.
constexpr guint kDeliveryAtMostMs = 10000;

void on_delivered_drop_gone(gpointer data, GObject*) {
  auto* watch = static_cast<DropWatch*>(data);
  watch->delivering = nullptr;
  if (watch->delivering_timer != 0) g_source_remove(watch->delivering_timer);
  watch->delivering_timer = 0;
}

void forget_delivering(DropWatch& watch) {
  if (watch.delivering == nullptr) return;
  g_object_weak_unref(G_OBJECT(watch.delivering), on_delivered_drop_gone, &watch);
  on_delivered_drop_gone(&watch, nullptr);
}

gboolean on_delivery_overdue(gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  watch->delivering_timer = 0;
  forget_delivering(*watch);
  return G_SOURCE_REMOVE;
}

void delivering(DropWatch& watch, GdkDrop* drop) {
  forget_delivering(watch);
  watch.delivering = drop;
  g_object_weak_ref(G_OBJECT(drop), on_delivered_drop_gone, &watch);
  watch.delivering_timer = g_timeout_add(kDeliveryAtMostMs, on_delivery_overdue, &watch);
}

// Every drop controller's "drop", before its handlers run (the engine's handler ends the
// emission): a drop on the engine's controller of a watched web view is being delivered.
gboolean on_any_drop(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 2) return TRUE;
  auto* controller = GTK_EVENT_CONTROLLER(g_value_get_object(&values[0]));
  auto* drop = GDK_DROP(g_value_get_object(&values[1]));
  GtkWidget* widget = gtk_event_controller_get_widget(controller);
  if (widget == nullptr || drop == nullptr || !WEBKIT_IS_WEB_VIEW(widget)) return TRUE;
  if (auto* watch = static_cast<DropWatch*>(g_object_get_data(G_OBJECT(widget), kKey))) {
    delivering(*watch, drop);
  }
  return TRUE;  // stays installed
}

void hook_engine_drops() {
  static const bool hooked = [] {
    g_autoptr(GTypeClass) klass =
        static_cast<GTypeClass*>(g_type_class_ref(GTK_TYPE_DROP_TARGET_ASYNC));
    const guint signal = g_signal_lookup("drop", GTK_TYPE_DROP_TARGET_ASYNC);
    g_signal_add_emission_hook(signal, 0, on_any_drop, nullptr, nullptr);
    return true;
  }();
  (void)hooked;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  const auto* watch = static_cast<const DropWatch*>(g_object_get_data(G_OBJECT(view), kKey));
  if (watch == nullptr || watch->delivering == nullptr) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

DropWatch::~DropWatch() {
  if (over_timer != 0) g_source_remove(over_timer);
  forget_delivering(*this);
  unpark_engine(*this);
  if (view != nullptr) {
    g_object_set_data(G_OBJECT(view), kKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
}

std::int64_t now_ms() {
  return g_get_monotonic_time() / 1000;
}

void send(DropWatch& watch, const std::vector<HostEvent>& events) {
  if (events.empty()) return;
  // No state yet: the document has never listened, so nobody would hear it.
  DocumentState* doc = existing_document_state(watch.view);
  if (doc == nullptr) return;
  for (const HostEvent& e : events) doc->page.emit_host_event(e.event, e.payload);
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

DropWatch& watch_of(gpointer data) {
  return *static_cast<DropWatch*>(data);
}

// A copy whenever the source offers one: a source told "moved" may delete the player's file.
// Move is taken too, for sources that offer nothing else (file managers that prefer moving).
constexpr auto kActions = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE);

GdkDragAction preferred_action(GtkDropTarget* target) {
  GdkDrop* drop = gtk_drop_target_get_current_drop(target);
  const GdkDragAction offered = drop != nullptr ? gdk_drop_get_actions(drop) : GDK_ACTION_COPY;
  return (offered & GDK_ACTION_COPY) != 0 ? GDK_ACTION_COPY : GDK_ACTION_MOVE;
}

// From the window's coordinates to the web view's (a menu bar may sit above the view).
DragPoint in_view(GtkDropTarget* target, const DropWatch& watch, double x, double y) {
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
  const graphene_point_t in_window{static_cast<float>(x), static_cast<float>(y)};
  graphene_point_t out{};
  if (!gtk_widget_compute_point(window, GTK_WIDGET(watch.view), &in_window, &out)) return {x, y};
  return {out.x, out.y};
}

// The first the window hears of a drag: the engine's controllers sit it out from here when it
// is a file list. Decides as GTK's own check would (formats and actions).
gboolean on_accept(GtkDropTarget* target, GdkDrop* drop, gpointer data) {
  const bool ours =
      (gdk_drop_get_actions(drop) & gtk_drop_target_get_actions(target)) != 0 &&
      gdk_content_formats_match(gtk_drop_target_get_formats(target), gdk_drop_get_formats(drop));
  if (ours) park_engine(watch_of(data));
  return ours ? TRUE : FALSE;
}

GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer data) {
  DropWatch& watch = watch_of(data);
  send(watch, watch.feed.moved(in_view(target, watch, x, y), now_ms()));
  return preferred_action(target);
}

GdkDragAction on_motion(GtkDropTarget* target, double x, double y, gpointer data) {
  DropWatch& watch = watch_of(data);
  send(watch, watch.feed.moved(in_view(target, watch, x, y), now_ms()));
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
    unpark_engine(watch_of(data));  // the engine takes it up from the next motion
    return;
  }
  send(watch_of(data), watch_of(data).feed.files_known(std::move(paths), now_ms()));
}

void on_leave(GtkDropTarget*, gpointer data) {
  stop_timer(watch_of(data));
  unpark_engine(watch_of(data));
  send(watch_of(data), watch_of(data).feed.left());
}

gboolean on_drop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
  DropWatch& watch = watch_of(data);
  stop_timer(watch);
  unpark_engine(watch);
  const auto paths = local_paths(value);
  send(watch, watch.feed.dropped(paths, in_view(target, watch, x, y)));
  return paths.empty() ? FALSE : TRUE;
}

}  // namespace

void watch_file_drops(GtkWindow* window, WebKitWebView* view) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, kActions);
  gtk_drop_target_set_preload(target, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* watch = new DropWatch(view);
  watch->target = GTK_EVENT_CONTROLLER(target);
  g_object_set_data_full(G_OBJECT(target), kKey, watch,
                         [](gpointer p) { delete static_cast<DropWatch*>(p); });
  // The view finds its watch for the drops the engine delivers, for as long as both live.
  g_object_set_data(G_OBJECT(view), kKey, watch);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watch->view));
  hook_engine_drops();
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(target, "accept", G_CALLBACK(on_accept), watch);
  g_signal_connect(target, "enter", G_CALLBACK(on_enter), watch);
  g_signal_connect(target, "motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(target, "notify::value", G_CALLBACK(on_value), watch);
  g_signal_connect(target, "leave", G_CALLBACK(on_leave), watch);
  g_signal_connect(target, "drop", G_CALLBACK(on_drop), watch);
  gtk_widget_add_controller(GTK_WIDGET(window),
                            GTK_EVENT_CONTROLLER(target));  // the window owns it
}

}  // namespace tavro::host::gtk
