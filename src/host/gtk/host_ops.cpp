// The host's own operations, answered from the live window. Sizes and positions are in device
// pixels: sizes as {"width","height"}, positions as {"x","y"}.

#include <cctype>
#include <cmath>
#include <string>

#include "host/gtk/gtk_app.hpp"
#include "host/gtk/render_path.hpp"
#include "host/gtk/x11_util.hpp"
#include "host/operations.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// Each successful reply in this file goes through here as serialised JSON text.
PageReply ok(const json& value) { return JsonText{value.dump()}; }

json size_json(int width, int height) { return json{{"width", width}, {"height", height}}; }
json point_json(int x, int y) { return json{{"x", x}, {"y", y}}; }

// A null monitor gives JSON null. GDK's logical geometry is multiplied by the integer scale: a
// 1920x1080 monitor at (1920,0) with scale 2 reports size 3840x2160 and position (3840,0). The
// name is the connector, else the model, else null.
json monitor_json(GdkMonitor* m) {
  if (m == nullptr) return nullptr;
  GdkRectangle geo{};
  gdk_monitor_get_geometry(m, &geo);
  const int sc = gdk_monitor_get_scale_factor(m);
  const char* connector = gdk_monitor_get_connector(m);
  const char* model = gdk_monitor_get_model(m);
  const char* name = connector != nullptr ? connector : model;
  return json{{"name", name != nullptr ? json(name) : json(nullptr)},
              {"size", size_json(geo.width * sc, geo.height * sc)},
              {"position", point_json(geo.x * sc, geo.y * sc)},
              {"scale_factor", sc}};
}

// Each item is unreferenced straight after it is fetched, so the pointers are borrowed and stay
// valid only while the display holds those monitors; callers use them at once and keep none.
std::vector<GdkMonitor*> monitors(GdkDisplay* display) {
  std::vector<GdkMonitor*> out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(m);
    g_object_unref(m);  // the display keeps its monitors alive
  }
  return out;
}

// This same text answers unknown operations, operations that are not admitted, and queries this
// display can't answer.
std::string not_available(std::string_view name) {
  return std::string(name) + " is not available in this shell";
}

// The member `key` of the call's argument object, or the argument error.
std::expected<const json*, std::string> member_arg(const PagePayload& args, std::string_view key,
                                                   std::string_view command) {
  // Any payload that is not a JSON object, whether another variant or a JSON array or scalar, gets
  // the same argument error.
  const auto* obj = std::get_if<json>(&args);
  if (obj == nullptr || !obj->is_object()) {
    return std::unexpected(invalid_args_text(key, command, "expected an object of arguments"));
  }
  auto it = obj->find(std::string(key));
  if (it == obj->end()) {
    return std::unexpected(invalid_args_text(
        key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  // Points into args, so it is valid only as long as args lives.
  return &*it;
}

// For example, a boolean value checked against "a number" gives "invalid type: boolean, expected a
// number".
std::string type_mismatch(const json& value, std::string_view expected) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

// Any JSON number, integer or floating, is accepted and returned as a double, so 3 comes back as
// 3.0. A missing key passes member_arg's error through unchanged.
std::expected<double, std::string> number_arg(const PagePayload& args, std::string_view key,
                                              std::string_view command) {
  auto member = member_arg(args, key, command);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_number()) {
    return std::unexpected(invalid_args_text(key, command, type_mismatch(**member, "a number")));
  }
  return (*member)->get<double>();
}

// Only JSON strings pass; a number is never converted to text and gets the type-mismatch error.
std::expected<std::string, std::string> string_arg(const PagePayload& args, std::string_view key,
                                                   std::string_view command) {
  auto member = member_arg(args, key, command);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_string()) {
    return std::unexpected(invalid_args_text(key, command, type_mismatch(**member, "a string")));
  }
  return (*member)->get<std::string>();
}

// Which rendering path this process took, for a tester.
std::string rendering() {
  const render::Choice* choice = render::current();
  return choice != nullptr ? "; rendering " + render::describe(*choice) : "";
}

// The text is the host name and its version, then the WebKitGTK and GTK versions as
// major.minor.micro in parentheses, then the rendering suffix if there is one.
std::string host_version() {
  return std::string("tavro-gtk ") + TAVRO_HOST_GTK_VERSION + " (WebKitGTK " +
         std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version()) + ", GTK " +
         std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         "." + std::to_string(gtk_get_micro_version()) + ")" + rendering();
}

// A program run from anywhere but the system's program folders is not an installed package.
json bundle_type(const GtkApp& app) {
  const auto dir = app.resource_dir();
  // No resource directory gives null, the same as an installed package.
  if (!dir) return nullptr;
  const std::string d = dir->string();
  // Directories under /usr/ or /opt/ give null; any other place, such as a folder in a home
  // directory, gives "unpackaged".
  if (d.starts_with("/usr/") || d.starts_with("/opt/")) return nullptr;
  return "unpackaged";
}

// The theme is dark when the application prefers dark, or when the theme name, lowercased, ends in
// "-dark" or ":dark". So "Adwaita-dark" and "Adwaita:dark" both count, while "Adwaita" counts only
// with the preference set.
bool theme_is_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  bool dark = prefer_dark != FALSE;
  if (theme != nullptr) {
    std::string lower(theme);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    dark = dark || lower.ends_with("-dark") || lower.ends_with(":dark");
    // g_object_get hands back its own copy of a string property, and the caller must free it.
    g_free(theme);
  }
  return dark;
}

GdkToplevelState toplevel_state(GtkHostWindow& w) {
  GdkSurface* s = w.surface();
  // When there is no surface yet or it is not a toplevel, the state is empty, so every flag query
  // in window_op reads false.
  if (s == nullptr || !GDK_IS_TOPLEVEL(s)) return static_cast<GdkToplevelState>(0);
  return gdk_toplevel_get_state(GDK_TOPLEVEL(s));
}

// Client area rectangle in device pixels; GTK's own idea of it when the window system hides it
// (Wayland): the child's, since a title bar the window draws itself is no part of it.
x11::Rect client_rect(GtkHostWindow& w) {
  // When the X11 helper gives the rectangle, it is used as is. Otherwise the origin is (0,0) and
  // the size is the child's: an 800x600 child at scale 2 gives {0, 0, 1600, 1200}.
  if (auto r = x11::client_rect(w.surface())) return *r;
  const int sc = w.scale();
  GtkWidget* widget = GTK_WIDGET(w.gtk_window());
  if (GtkWidget* child = gtk_window_get_child(w.gtk_window())) widget = child;
  return x11::Rect{0, 0, gtk_widget_get_width(widget) * sc, gtk_widget_get_height(widget) * sc};
}

// The whole window with its frame, in device pixels.
std::pair<int, int> outer_size(GtkHostWindow& w) {
  const auto r = client_rect(w);
  // On other display systems, the size is the whole GTK window, including any title bar it draws
  // itself, scaled to device pixels.
  if (!x11::is_x11(w.surface())) {
    const int sc = w.scale();
    GtkWidget* widget = GTK_WIDGET(w.gtk_window());
    return {gtk_widget_get_width(widget) * sc, gtk_widget_get_height(widget) * sc};
  }
  const auto e = x11::frame_extents(w.surface());
  // Client size plus the frame extents: an 800x600 client with 1-pixel sides and bottom and a
  // 30-pixel top gives 802x631.
  return {r.width + e.left + e.right, r.height + e.top + e.bottom};
}

PageReply window_op(GtkApp& app, GtkHostWindow& w, std::string_view op, std::string_view name,
                    const PagePayload& args) {
  GtkWindow* gw = w.gtk_window();
  // Without a GTK window nothing can be answered, so the reply is kLoopGone.
  if (gw == nullptr) return std::unexpected(std::string(kLoopGone));
  GtkWidget* widget = GTK_WIDGET(gw);
  GdkDisplay* display = gtk_widget_get_display(widget);
  // The toplevel state is read once, up front, for the flag queries below.
  const GdkToplevelState state = toplevel_state(w);

  if (op == "get_all_windows") {
    json labels = json::array();
    // Every window of the application is listed, not only the calling one.
    for (GtkHostWindow* each : app.windows()) labels.push_back(std::string(each->label()));
    return ok(labels);
  }
  if (op == "title") {
    const char* title = gtk_window_get_title(gw);
    return ok(title != nullptr ? title : "");
  }
  if (op == "theme") return ok(theme_is_dark(widget) ? "dark" : "light");
  if (op == "scale_factor") return ok(w.scale());
  if (op == "inner_position") {
    // Positions are only answered on X11; other displays get not_available.
    if (!x11::is_x11(w.surface())) return std::unexpected(not_available(name));
    const auto r = client_rect(w);
    return ok(point_json(r.x, r.y));
  }
  if (op == "inner_size") {
    const auto r = client_rect(w);
    return ok(size_json(r.width, r.height));
  }
  if (op == "outer_position") {
    if (!x11::is_x11(w.surface())) return std::unexpected(not_available(name));
    const auto r = client_rect(w);
    const auto e = x11::frame_extents(w.surface());
    // The outer origin is the client origin moved up and left by the frame: client at (100,130)
    // with left 1 and top 30 gives (99,100).
    return ok(point_json(r.x - e.left, r.y - e.top));
  }
  if (op == "outer_size") {
    const auto [width, height] = outer_size(w);
    return ok(size_json(width, height));
  }
  if (op == "cursor_position") {
    const auto p = x11::pointer_position(display);
    // When the X11 helper reports no pointer position, the query fails as not available.
    if (!p) return std::unexpected(not_available(name));
    return ok(point_json(p->first, p->second));
  }
  if (op == "current_monitor") return ok(monitor_json(w.monitor()));
  if (op == "primary_monitor") {
    GdkMonitor* m = x11::primary_monitor(display);
    // When no primary monitor is reported, a single monitor counts as primary; with several, the
    // reply is null.
    if (m == nullptr) {
      const auto all = monitors(display);
      if (all.size() == 1) m = all.front();
    }
    return ok(monitor_json(m));
  }
  if (op == "available_monitors") {
    json list = json::array();
    for (GdkMonitor* m : monitors(display)) list.push_back(monitor_json(m));
    return ok(list);
  }
  if (op == "monitor_from_point") {
    auto x = number_arg(args, "x", name);
    if (!x) return std::unexpected(x.error());
    auto y = number_arg(args, "y", name);
    if (!y) return std::unexpected(y.error());
    // The point is in device pixels, and each monitor's logical rectangle is scaled by its own
    // factor. The test is half-open: for a monitor at x 0, 1920 wide at scale 1, x 1919.5 hits and
    // x 1920 does not. The first hit wins, and no hit gives null.
    for (GdkMonitor* m : monitors(display)) {
      GdkRectangle geo{};
      gdk_monitor_get_geometry(m, &geo);
      const int sc = gdk_monitor_get_scale_factor(m);
      const double left = geo.x * sc;
      const double top = geo.y * sc;
      if (*x >= left && *x < left + geo.width * sc && *y >= top && *y < top + geo.height * sc) {
        return ok(monitor_json(m));
      }
    }
    return ok(nullptr);
  }
  if (op == "is_always_on_top") return ok((state & GDK_TOPLEVEL_STATE_ABOVE) != 0);
  if (op == "is_closable") return ok(gtk_window_get_deletable(gw) != FALSE);
  if (op == "is_decorated") return ok(gtk_window_get_decorated(gw) != FALSE);
  if (op == "is_enabled") return ok(gtk_widget_get_sensitive(widget) != FALSE);
  if (op == "is_focused") return ok(gtk_window_is_active(gw) != FALSE);
  if (op == "is_fullscreen") return ok(gtk_window_is_fullscreen(gw) != FALSE);
  // GTK has one switch for resizing and maximising, and none against minimising.
  if (op == "is_maximizable") return ok(gtk_window_get_resizable(gw) != FALSE);
  if (op == "is_maximized") return ok(gtk_window_is_maximized(gw) != FALSE);
  // A fixed answer: nothing is checked.
  if (op == "is_minimizable") return ok(true);
  if (op == "is_minimized") return ok((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0);
  if (op == "is_resizable") return ok(gtk_window_get_resizable(gw) != FALSE);
  if (op == "is_visible") {
    // Visible means both shown and not minimized.
    return ok(gtk_widget_get_visible(widget) != FALSE &&
              (state & GDK_TOPLEVEL_STATE_MINIMIZED) == 0);
  }
  // Names of other platforms' concepts (Android activities, iOS scenes).
  if (op == "activity_name" || op == "scene_identifier") return ok(nullptr);
  // The reply is null, whichever way the window was toggled.
  if (op == "toggle_maximize") {
    if (gtk_window_is_maximized(gw)) {
      gtk_window_unmaximize(gw);
    } else {
      gtk_window_maximize(gw);
    }
    return ok(nullptr);
  }
  return std::unexpected(not_available(name));
}

// None of these operations reads arguments.
PageReply webview_op(GtkApp& app, GtkHostWindow& w, std::string_view op, std::string_view name) {
  WebKitWebView* view = w.web_view();
  if (view == nullptr) return std::unexpected(std::string(kLoopGone));
  const int sc = w.scale();
  // Each window contributes one web view, paired with its window's label.
  if (op == "get_all_webviews") {
    json list = json::array();
    for (GtkHostWindow* each : app.windows()) {
      list.push_back(json{{"label", std::string(each->webview_label())},
                          {"window_label", std::string(each->label())}});
    }
    return ok(list);
  }
  if (op == "position") {
    // The web view's place inside its window's client area.
    graphene_point_t origin{};
    graphene_point_t at{};
    // The web view's origin is mapped into window coordinates. If the mapping fails, the origin
    // (0,0) is used. The result is scaled and truncated by the integer cast: 10.7 at scale 1 gives
    // 10.
    if (!gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(w.gtk_window()), &origin, &at)) {
      at = origin;
    }
    return ok(point_json(static_cast<int>(at.x * sc), static_cast<int>(at.y * sc)));
  }
  if (op == "size") {
    return ok(size_json(gtk_widget_get_width(GTK_WIDGET(view)) * sc,
                        gtk_widget_get_height(GTK_WIDGET(view)) * sc));
  }
  if (op == "toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Developer extras are switched on before each toggle so that the inspector can open, and they
    // stay on afterwards.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector counts as open while it has a web view of its own; then it is closed,
    // otherwise shown.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return ok(nullptr);
  }
  return std::unexpected(not_available(name));
}

PageReply app_op(GtkApp& app, std::string_view op, std::string_view name, const PagePayload& args) {
  // Name, version and identifier come straight from the application's static context.
  const StaticContext& ctx = app.context();
  if (op == "name") return ok(ctx.product_name);
  if (op == "version") return ok(ctx.version);
  if (op == "identifier") return ok(ctx.identifier);
  if (op == "host_version") return ok(host_version());
  if (op == "bundle_type") return ok(bundle_type(app));
  if (op == "supports_multiple_windows") return ok(true);
  if (op == "register_listener") {
    // No application-level event exists on this platform yet; the registration is kept so that
    // it can be removed again, and an id is handed out like for any listener.
    auto event = string_arg(args, "event", name);
    if (!event) return std::unexpected(event.error());
    // Each registration gets a fresh id from the application's counter and is stored as an (id,
    // event) pair.
    const auto id = app.next_listener_id();
    app.app_listeners().emplace_back(id, *event);
    return ok(id);
  }
  if (op == "remove_listener") {
    auto event = string_arg(args, "event", name);
    if (!event) return std::unexpected(event.error());
    auto id = number_arg(args, "id", name);
    if (!id) return std::unexpected(id.error());
    auto& list = app.app_listeners();
    for (auto it = list.begin(); it != list.end(); ++it) {
      // Both the id, compared as a double, and the event name must match; only the first match is
      // removed.
      if (static_cast<double>(it->first) == *id && it->second == *event) {
        list.erase(it);
        return ok(nullptr);
      }
    }
    // The error shows whole ids below 1e15 as integers, so 7.0 reads "7". Fractional or larger ids
    // use the JSON text instead, such as "7.5".
    const double whole = std::floor(*id);
    const std::string shown = whole == *id && std::abs(whole) < 1e15
                                  ? std::to_string(static_cast<long long>(whole))
                                  : json(*id).dump();
    return std::unexpected("no listener " + shown + " for event " + *event);
  }
  return std::unexpected(not_available(name));
}

}  // namespace

PageReply run_host_operation(GtkApp& app, GtkHostWindow& window, std::string_view name,
                             const PagePayload& args) {
  // The name is split at its first dot: "window.title" gives group "window" and op "title". With
  // no dot, the whole name is the group and op is empty, which none of the handlers serves.
  const auto dot = name.find('.');
  const std::string_view group = name.substr(0, dot);
  const std::string_view op = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  // Only the default sets are served; the rest never pass the access check anyway.
  bool admitted = false;
  // The last table entry with this name decides; a name that is not in the table stays unadmitted.
  for (const HostOperation& o : host_operations()) {
    if (o.name == name) admitted = o.default_set;
  }
  if (!admitted) return std::unexpected(not_available(name));
  // App operations don't need the window, and webview operations take no arguments.
  if (group == "app") return app_op(app, op, name, args);
  if (group == "window") return window_op(app, window, op, name, args);
  if (group == "webview") return webview_op(app, window, op, name);
  return std::unexpected(not_available(name));
}

}  // namespace tavro::host::gtk
