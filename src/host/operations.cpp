/*
 * Holds the fixed table of operations the host offers pages, and the list of their groups, and
 * answers lookups over both. Each table entry comes from op, which puts it in its group's default
 * set unless told otherwise, so only refused operations carry an explicit false. host_operations
 * and host_groups hand out views of static arrays, with no copy made; is_host_operation scans the
 * whole table by full name. The file also builds the two failure texts pages receive.
 */
#include "host/operations.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "host/host.hpp"

namespace tavro::host {
namespace {

// The groups in the order the table below lists them. The explicit size 9 must match the names
// given: more names fail to compile, while fewer leave empty views at the end.
constexpr std::array<std::string_view, 9> kGroups = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window",
};

// Makes one table entry; `admitted` fills default_set, so leaving it out puts the operation in its
// group's default set. Being constexpr, the whole table can be built at compile time.
constexpr HostOperation op(std::string_view group, std::string_view name, bool admitted = true) {
  return HostOperation{group, name, admitted};
}

// Entries run group by group in kGroups' order, and each name begins with its group and a dot.
// std::to_array deduces the count, so adding or removing a line needs no size change.
constexpr auto kOperations = std::to_array<HostOperation>({
    // application information
    op("app", "app.bundle_type"),
    op("app", "app.identifier"),
    op("app", "app.name"),
    op("app", "app.version"),
    op("app", "app.host_version"),
    op("app", "app.register_listener"),
    op("app", "app.remove_listener"),
    op("app", "app.supports_multiple_windows"),
    op("app", "app.show", false),
    op("app", "app.hide", false),
    op("app", "app.set_theme", false),
    // events
    op("event", "event.emit"),
    op("event", "event.emit_to"),
    op("event", "event.listen"),
    op("event", "event.unlisten"),
    // images
    op("image", "image.from_bytes"),
    op("image", "image.from_path"),
    op("image", "image.from_rgba"),
    op("image", "image.rgba"),
    op("image", "image.size"),
    // menus
    op("menu", "menu.new"),
    op("menu", "menu.create_default"),
    op("menu", "menu.append"),
    op("menu", "menu.prepend"),
    op("menu", "menu.insert"),
    op("menu", "menu.remove"),
    op("menu", "menu.remove_at"),
    op("menu", "menu.get"),
    op("menu", "menu.items"),
    op("menu", "menu.popup"),
    op("menu", "menu.set_as_app_menu"),
    op("menu", "menu.set_as_window_menu"),
    op("menu", "menu.set_as_windows_menu_for_nsapp"),
    op("menu", "menu.set_as_help_menu_for_nsapp"),
    op("menu", "menu.text"),
    op("menu", "menu.set_text"),
    op("menu", "menu.is_enabled"),
    op("menu", "menu.set_enabled"),
    op("menu", "menu.is_checked"),
    op("menu", "menu.set_checked"),
    op("menu", "menu.set_accelerator"),
    op("menu", "menu.set_icon"),
    // paths
    op("path", "path.basename"),
    op("path", "path.dirname"),
    op("path", "path.extname"),
    op("path", "path.is_absolute"),
    op("path", "path.join"),
    op("path", "path.normalize"),
    op("path", "path.resolve"),
    op("path", "path.resolve_directory"),
    // resources
    op("resources", "resources.close"),
    // tray icons
    op("tray", "tray.new"),
    op("tray", "tray.get_by_id"),
    op("tray", "tray.remove_by_id"),
    op("tray", "tray.set_icon"),
    op("tray", "tray.set_icon_as_template"),
    op("tray", "tray.set_icon_with_as_template"),
    op("tray", "tray.set_menu"),
    op("tray", "tray.set_show_menu_on_left_click"),
    op("tray", "tray.set_temp_dir_path"),
    op("tray", "tray.set_title"),
    op("tray", "tray.set_tooltip"),
    op("tray", "tray.set_visible"),
    // web views
    op("webview", "webview.get_all_webviews"),
    op("webview", "webview.position"),
    op("webview", "webview.size"),
    op("webview", "webview.toggle_devtools"),
    op("webview", "webview.create", false),
    op("webview", "webview.close", false),
    op("webview", "webview.navigate", false),
    op("webview", "webview.set_size", false),
    op("webview", "webview.set_position", false),
    op("webview", "webview.set_zoom", false),
    // windows
    op("window", "window.get_all_windows"),
    op("window", "window.title"),
    op("window", "window.theme"),
    op("window", "window.scale_factor"),
    op("window", "window.inner_position"),
    op("window", "window.inner_size"),
    op("window", "window.outer_position"),
    op("window", "window.outer_size"),
    op("window", "window.cursor_position"),
    op("window", "window.current_monitor"),
    op("window", "window.primary_monitor"),
    op("window", "window.available_monitors"),
    op("window", "window.monitor_from_point"),
    op("window", "window.is_always_on_top"),
    op("window", "window.is_closable"),
    op("window", "window.is_decorated"),
    op("window", "window.is_enabled"),
    op("window", "window.is_focused"),
    op("window", "window.is_fullscreen"),
    op("window", "window.is_maximizable"),
    op("window", "window.is_maximized"),
    op("window", "window.is_minimizable"),
    op("window", "window.is_minimized"),
    op("window", "window.is_resizable"),
    op("window", "window.is_visible"),
    op("window", "window.activity_name"),
    op("window", "window.scene_identifier"),
    op("window", "window.toggle_maximize"),
    // everything that changes the window is refused: mode and size go through save_settings
    op("window", "window.create", false),
    op("window", "window.close", false),
    op("window", "window.destroy", false),
    op("window", "window.hide", false),
    op("window", "window.show", false),
    op("window", "window.maximize", false),
    op("window", "window.unmaximize", false),
    op("window", "window.minimize", false),
    op("window", "window.set_size", false),
    op("window", "window.set_min_size", false),
    op("window", "window.set_max_size", false),
    op("window", "window.set_position", false),
    op("window", "window.set_fullscreen", false),
    op("window", "window.set_decorations", false),
    op("window", "window.set_focus", false),
    op("window", "window.set_title", false),
    op("window", "window.set_always_on_top", false),
    op("window", "window.set_resizable", false),
    op("window", "window.start_dragging", false),
});

}  // namespace

// For example, key "path", command "window.set_size" and detail "not a number" give "invalid args
// `path` for command `window.set_size`: not a number".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(detail);
}

// For example, "window.set_size" gives "Command window.set_size not allowed by ACL", with no final
// full stop.
std::string access_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// A view of the static table in its listed order; nothing is copied, and the view stays valid for
// the program's life.
std::span<const HostOperation> host_operations() { return kOperations; }

// A view of the static group list, in the same order the table uses.
std::span<const std::string_view> host_groups() { return kGroups; }

// Scans the table linearly, comparing full names only and ignoring default_set. So
// "window.set_size" is true even though it is refused, while "window.resize" and an empty name are
// false.
bool is_host_operation(std::string_view name) {
  return std::ranges::any_of(kOperations, [&](const HostOperation& o) { return o.name == name; });
}

}  // namespace tavro::host
