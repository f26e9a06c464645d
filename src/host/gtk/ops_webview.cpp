// webview.*: the web view of the window the call came from, in device pixels.

#include <string>

#include "host/gtk/host_ops.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// Returns the gone-loop error when the calling window has no web view; otherwise passes that view
// to F, so no handler below sees a null view.
template <PageReply (*F)(OpCall&, WebKitWebView*)>
PageReply live(OpCall& call) {
  WebKitWebView* view = call.window.web_view();
  if (view == nullptr) return std::unexpected(std::string(kLoopGone));
  return F(call, view);
}

// The view is unused; the list covers every window of the application, though the calling window
// must still have a view to reach here.
PageReply get_all_webviews(OpCall& call, WebKitWebView*) {
  json list = json::array();
  for (GtkHostWindow* each : call.app.windows()) {
    list.push_back(json{{"label", std::string(each->webview_label())},
                        {"window_label", std::string(each->label())}});
  }
  return ok(list);
}

// The web view's place inside its window's client area.
PageReply position(OpCall& call, WebKitWebView* view) {
  const int sc = call.window.scale();
  // The origin is (0, 0) in the view's own coordinates and is mapped into the window's; if the
  // mapping fails, the result stays (0, 0).
  graphene_point_t origin{};
  graphene_point_t at{};
  if (!gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(call.window.gtk_window()), &origin,
                                &at)) {
    at = origin;
  }
  // Logical pixels times the integer scale, truncated: 10.5 at scale 2 gives 21.
  return ok(json{{"x", static_cast<int>(at.x * sc)}, {"y", static_cast<int>(at.y * sc)}});
}

PageReply size(OpCall& call, WebKitWebView* view) {
  // Logical size times the integer scale: 800 x 600 at scale 2 gives 1600 x 1200.
  const int sc = call.window.scale();
  return ok(json{{"width", gtk_widget_get_width(GTK_WIDGET(view)) * sc},
                 {"height", gtk_widget_get_height(GTK_WIDGET(view)) * sc}});
}

PageReply toggle_devtools(OpCall&, WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer extras are switched on before the inspector is used and are left on after it closes.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // The inspector has its own web view only while it is loaded, which serves as the test for
  // whether to close it or to show it.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return ok(nullptr);
}

// Every entry goes through live, so each handler gets the window's web view.
constexpr OpEntry kOps[] = {
    {"webview.get_all_webviews", live<get_all_webviews>},
    {"webview.position", live<position>},
    {"webview.size", live<size>},
    {"webview.toggle_devtools", live<toggle_devtools>},
};

}  // namespace

std::span<const OpEntry> webview_ops() { return kOps; }

}  // namespace tavro::host::gtk
