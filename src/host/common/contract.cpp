/*
 * Describes, as constant tables, what a page may send and receive. It covers each operation's
 * arguments, answer type and failure texts, the failures shared by a group or by every call, the
 * named types and the events the shell sends. The accessor functions only hand out spans over
 * these tables, and find_operation_contract looks up one row by name. contract_ts_type and
 * contract_doc_type turn an ArgType into its TypeScript type and its reference wording.
 * contract_union builds the TypeScript string unions for the three named types whose definition is
 * left empty in kTypes, taking the names from the menu, predefined-action and directory lists.
 */
#include "host/common/contract.hpp"

#include <algorithm>

#include "host/common/directories.hpp"
#include "host/common/file_drops.hpp"
#include "host/common/menus.hpp"
#include "host/common/window_events.hpp"

namespace tavro::host {
namespace {

using enum ArgType;

// The answers' and payloads' shapes, named once for the declaration and the reference.
constexpr TypeContract kTypes[] = {
    {"Json", "null | boolean | number | string | Json[] | { [key: string]: Json }",
     "any JSON value"},
    {"Rid", "number", "a handle: an image, menu, menu item or tray icon, never handed out twice"},
    {"Size", "{ width: number; height: number }", "device pixels"},
    {"Position", "{ x: number; y: number }", "device pixels"},
    {"Monitor", "{ name: string | null; size: Size; position: Position; scale_factor: number }",
     "`name` is the connector's name; `scale_factor` an integer where it is whole (`2`, `1.5`)"},
    {"WebviewLabels", "{ label: string; window_label: string }", "a web view and its window"},
    {"MenuItemInfo", "{ rid: Rid; kind: MenuKind; id: string; text: string }",
     "one entry of a menu"},
    {"Target",
     "{ kind: \"any\" } | { kind: \"window\"; label: string } | { kind: \"webview\"; label: string "
     "}",
     "whose listeners an event reaches"},
    {"DisplayMode", "\"windowed\" | \"borderless\" | \"fullscreen\"", "the window's mode"},
    {"Settings", "{ display: { width: number; height: number; mode: DisplayMode } }",
     "the stored settings"},
    {"MenuKind", "", "what `menu.new` makes"},
    {"MenuAction", "", "what a predefined item does"},
    {"DirectoryName", "", "what `path.resolve_directory` knows"},
    {"DragPoint", "{ x: number; y: number }", "CSS pixels from the web view's top left"},
};

// Every call can give these, admitted or not.
constexpr std::string_view kCommon[] = {
    "Command <name> not allowed by ACL",
    "invalid args `<key>` for command `<name>`: <what was found and what was expected>",
    "<name> is not available in this shell",
};

// Failure texts written once and shared by several rows. kNotOpen goes to the image, menu and tray
// groups and to resources.close, and kWrongKind to those three groups. Angle-bracketed parts mark
// where the real message varies.
constexpr std::string_view kNotOpen = "resource <rid> is not open";
constexpr std::string_view kWrongKind = "resource <rid> is <kind>, not <expected kind>";
// Listed for the webview and window groups, since every operation in both depends on reaching the
// window.
constexpr std::string_view kWindowGone = "runtime error: failed to send message to the webview";

// The group key is the part of an operation's name before the dot, and the rows follow the same
// order as the sections of kOperations. Texts listed here apply to every operation of the group,
// on top of kCommon, so operation rows leave them out.
constexpr GroupContract kGroups[] = {
    {"app", "Application", texts()},
    {"event", "Events", texts()},
    {"image", "Images", texts(kNotOpen, kWrongKind)},
    {"menu", "Menus", texts(kNotOpen, kWrongKind)},
    {"path", "Paths", texts("the current directory is unknown: <why>")},
    {"resources", "Handles", texts()},
    {"tray", "Tray icons", texts(kNotOpen, kWrongKind)},
    {"webview", "Web view", texts(kWindowGone)},
    {"window", "Window", texts(kWindowGone)},
};

// The menu limit texts are shared by menu.new, menu.create_default and the append, prepend and
// insert rows. Each row lists only the limits its own call can reach.
constexpr std::string_view kTooManyMenuNodes =
    "too many menu items: a page may hold at most 4096 at once";
constexpr std::string_view kMenuTooLarge =
    "a menu may show at most 4096 entries, its submenus' included; this would make it <n>";
constexpr std::string_view kMenuInMenu =
    "resource <rid> is a menu, which cannot go inside another; use a submenu";
constexpr std::string_view kMenuInItself =
    "resource <a> contains resource <b>: a menu cannot hold itself";
constexpr std::string_view kAccelerator =
    "unknown modifier \"<m>\" in <accelerator> (also: modifier twice, unknown key)";
constexpr std::string_view kOutside =
    "invalid args `position` for command `<name>`: position <n> is outside the menu's <count> "
    "items";
// Shared by app.register_listener and event.listen, which both add a listener to the same per-page
// count.
constexpr std::string_view kTooManyListeners =
    "too many listeners: a page may have at most 256 at once";
// The image texts are shared by the three image.from_* rows. kImageTooLarge limits one image, and
// kImageDoesNotFit limits the sum over all of a page's images.
constexpr std::string_view kTooManyImages = "too many images: a page may hold at most 256 at once";
constexpr std::string_view kImageTooLarge =
    "an image of <w> x <h> pixels is too large: at most 16384 x 16384 and 256 MiB of pixels";
constexpr std::string_view kImageDoesNotFit =
    "an image of <w> x <h> pixels does not fit: a page's images may hold at most 67108864 "
    "pixels in all, and <n> are in use";
// The format list must stay in step with the formats the image rows promise to decode.
constexpr std::string_view kNotAnImage = "the image is not a PNG, JPEG, ICO or WebP file";
// Only tray.new lists this, because the other tray rows act on an icon that already exists.
constexpr std::string_view kNoTray =
    "no system tray is running: nothing owns org.kde.StatusNotifierWatcher on the session bus";
// Worded the same as the message that unavailable() builds in directories.cpp, so the reference
// shows what path.resolve_directory really returns.
constexpr std::string_view kNoDirectory = "the <name> directory is not available: <why>";

// In the operations table's order; a test holds the two to each other.
constexpr OperationContract kOperations[] = {
    // app
    {"app.bundle_type",
     {},
     "\"unpackaged\" | null",
     "`null` when installed in the system's "
     "program folders, else `\"unpackaged\"`",
     {}},
    {"app.identifier", {}, "string", "`\"com.fennickworks.tavro\"`", {}},
    {"app.name", {}, "string", "`\"Tavro\"`", {}},
    {"app.version", {}, "string", "the shell's version, e.g. `\"0.5.0\"`", {}},
    {"app.host_version", {}, "string", "`\"tavro-<backend> <version> (<engine versions>)\"`", {}},
    {"app.register_listener", args(need("event", text)), "number",
     "the listener's id (no application event is sent yet)", texts(kTooManyListeners)},
    {"app.remove_listener", args(need("event", text), need("id", number)), "null", "",
     texts("no listener <id> for event <event>")},
    {"app.supports_multiple_windows", {}, "boolean", "`true`", {}},
    // event
    {"event.emit",
     args(need("event", event_name), maybe("payload", json)),
     "null",
     "to every listener of the name, the page's own included",
     {}},
    {"event.emit_to",
     args(need("target", target), need("event", event_name), maybe("payload", json)),
     "null",
     "to listeners of that target and of any target, in the window or web view it names",
     {}},
    {"event.listen", args(need("event", event_name), maybe("target", target)), "number",
     "the listener's id; handlers are called by `window.__TAVRO__.listen`, a bare "
     "`event.listen` only registers",
     texts(kTooManyListeners)},
    {"event.unlisten", args(need("event", event_name), need("id", whole64)), "null", "",
     texts("no listener <id> for event <event>")},
    // image
    {"image.from_bytes",
     {},
     "Rid",
     "the new image's handle (decoded off the window's thread)",
     texts(kNotAnImage, kImageTooLarge, kTooManyImages, kImageDoesNotFit,
           "the <format> image cannot be decoded: <why>",
           "the <format> decoder is not installed: <why>"),
     true},
    {"image.from_path", args(need("path", text)), "Rid",
     "the new image's handle (read and decoded off the window's thread)",
     texts("image.from_path reads only the application's resource and data folders: <path>",
           "the image path is not absolute: <path>", "the image file cannot be read: <path>: <why>",
           "the image file is too large: <path> (at most 256 MiB)", kNotAnImage, kImageTooLarge,
           kTooManyImages, kImageDoesNotFit)},
    {"image.from_rgba", args(need("width", whole32), need("height", whole32), need("rgba", base64)),
     "Rid", "the new image's handle",
     texts("an image of <w> x <h> pixels has no pixels", kImageTooLarge, kTooManyImages,
           kImageDoesNotFit,
           "invalid args `rgba` for command `image.from_rgba`: not base64 text (or: <n> bytes for "
           "<w> x <h> pixels, expected <m>)")},
    {"image.rgba",
     args(need("rid", image)),
     "string",
     "base64 of the pixels: straight RGBA, rows top to bottom",
     {}},
    {"image.size", args(need("rid", image)), "Size", "`{\"width\",\"height\"}`", {}},
    // menu
    {"menu.new",
     args(need("kind", menu_kind), maybe("id", text), maybe("text", text), maybe("enabled", flag),
          maybe("checked", flag), maybe("accelerator", accelerator), maybe("icon", image),
          maybe("action", menu_action), maybe("items", node_list)),
     "Rid",
     "the new node's handle; `action` is needed for `predefined`, `items` go in a "
     "menu or submenu",
     texts(kTooManyMenuNodes, kMenuTooLarge, kMenuInMenu, kMenuInItself, kAccelerator)},
    {"menu.create_default",
     {},
     "Rid",
     "a menu File (Close Window, Quit), Edit (Undo, Redo, Cut, Copy, Paste, Select All), View "
     "(Toggle Full Screen), Window (Minimize, Maximize)",
     texts(kTooManyMenuNodes)},
    {"menu.append", args(need("rid", menu), need("items", node_list)), "null", "",
     texts(kMenuTooLarge, kMenuInMenu, kMenuInItself)},
    {"menu.prepend", args(need("rid", menu), need("items", node_list)), "null", "",
     texts(kMenuTooLarge, kMenuInMenu, kMenuInItself)},
    {"menu.insert", args(need("rid", menu), need("items", node_list), need("position", whole64)),
     "null", "", texts(kMenuTooLarge, kMenuInMenu, kMenuInItself, kOutside)},
    {"menu.remove", args(need("rid", menu), need("item", any_node)), "null", "",
     texts("resource <rid> is not in menu <menu>")},
    {"menu.remove_at", args(need("rid", menu), need("position", whole64)), "Rid",
     "the removed item's handle", texts(kOutside)},
    {"menu.get",
     args(need("rid", menu), need("id", text)),
     "Rid | null",
     "the first node below with that `id`, or `null`",
     {}},
    {"menu.items", args(need("rid", menu)), "MenuItemInfo[]", "the menu's entries", {}},
    {"menu.popup",
     args(need("rid", menu), maybe("x", number), maybe("y", number)),
     "null",
     "a pop-up over the web view at `x`, `y` (CSS pixels; both or neither) or at the "
     "pointer",
     {}},
    {"menu.set_as_app_menu",
     args(or_null("rid", menu)),
     "null",
     "the window's menu bar (`null` removes it), above the web view, which gets that much "
     "shorter; the window keeps its size",
     {}},
    {"menu.set_as_window_menu",
     args(or_null("rid", menu)),
     "null",
     "the window's menu bar (`null` removes it), above the web view, which gets that much "
     "shorter; the window keeps its size",
     {}},
    {"menu.set_as_windows_menu_for_nsapp",
     args(need("rid", menu)),
     "null",
     "a macOS menu: nothing happens here",
     {}},
    {"menu.set_as_help_menu_for_nsapp",
     args(need("rid", menu)),
     "null",
     "a macOS menu: nothing happens here",
     {}},
    {"menu.text", args(need("rid", menu_item)), "string", "the node's text", {}},
    {"menu.set_text", args(need("rid", menu_item), need("text", text)), "null", "", {}},
    {"menu.is_enabled", args(need("rid", any_node)), "boolean", "whether it can be chosen", {}},
    {"menu.set_enabled", args(need("rid", any_node), need("enabled", flag)), "null", "", {}},
    {"menu.is_checked", args(need("rid", check_item)), "boolean", "the check mark", {}},
    {"menu.set_checked", args(need("rid", check_item), need("checked", flag)), "null", "", {}},
    {"menu.set_accelerator", args(need("rid", menu_item), or_null("accelerator", accelerator)),
     "null", "a `null` accelerator removes it", texts(kAccelerator)},
    {"menu.set_icon",
     args(need("rid", icon_item), or_null("icon", image)),
     "null",
     "a `null` icon removes it",
     {}},
    // path
    {"path.basename",
     args(need("path", text)),
     "string",
     "the last component, trailing separators ignored: `\"/a/b/\"` → `\"b\"`, `\"/\"` → `\"\"`",
     {}},
    {"path.dirname",
     args(need("path", text)),
     "string",
     "everything before it: `\"/a/b\"` → `\"/a\"`, `\"a\"` → `\".\"`, `\"/\"` → `\"/\"`",
     {}},
    {"path.extname",
     args(need("path", text)),
     "string",
     "from the last dot of the last component: `\"x.tar.gz\"` → `\".gz\"`; `\"\"` for "
     "`\".profile\"`",
     {}},
    {"path.is_absolute",
     args(need("path", text)),
     "boolean",
     "`true` when it starts with `/` (Windows: with a drive and a separator, or a share)",
     {}},
    {"path.join",
     args(need("paths", text_list)),
     "string",
     "the non-empty parts joined and normalised; `\".\"` for none",
     {}},
    {"path.normalize",
     args(need("path", text)),
     "string",
     "repeated separators, `.` and `..` resolved, a trailing separator kept: `\"/a//b/../c\"` → "
     "`\"/a/c\"`",
     {}},
    {"path.resolve",
     args(need("paths", text_list)),
     "string",
     "read right to left until one is absolute, the shell's current directory in front "
     "otherwise; no trailing separator",
     {}},
    {"path.resolve_directory", args(need("directory", directory)), "string",
     "the directory's absolute path", texts(kNoDirectory)},
    // resources
    {"resources.close", args(need("rid", handle)), "null",
     "what something else still holds lives on there", texts(kNotOpen)},
    // tray
    {"tray.new",
     args(maybe("id", text), maybe("icon", image), maybe("tooltip", text), maybe("title", text),
          maybe("menu", menu), maybe("show_menu_on_left_click", flag)),
     "Rid",
     "the new icon's handle; it shows once the bus has answered. "
     "`show_menu_on_left_click` defaults to `true`",
     texts(kNoTray, "too many tray icons: a page may show at most 4 at once",
           "a tray icon with the id \"<id>\" exists already")},
    {"tray.get_by_id",
     args(need("id", text)),
     "Rid | null",
     "the icon with that id, or `null`",
     {}},
    {"tray.remove_by_id",
     args(need("id", text)),
     "boolean",
     "`true`, or `false` when no icon has that id",
     {}},
    {"tray.set_icon", args(need("rid", tray_icon), or_null("icon", image)), "null", "", {}},
    {"tray.set_icon_as_template",
     args(need("rid", tray_icon), need("as_template", flag)),
     "null",
     "a macOS idea: nothing changes",
     {}},
    {"tray.set_icon_with_as_template",
     args(need("rid", tray_icon), or_null("icon", image), need("as_template", flag)),
     "null",
     "the template flag is ignored",
     {}},
    {"tray.set_menu", args(need("rid", tray_icon), or_null("menu", menu)), "null", "", {}},
    {"tray.set_show_menu_on_left_click",
     args(need("rid", tray_icon), need("show", flag)),
     "null",
     "",
     {}},
    {"tray.set_temp_dir_path",
     args(need("rid", tray_icon), or_null("path", text)),
     "null",
     "kept, unused (icons travel over the bus)",
     {}},
    {"tray.set_title", args(need("rid", tray_icon), or_null("title", text)), "null", "", {}},
    {"tray.set_tooltip", args(need("rid", tray_icon), or_null("tooltip", text)), "null", "", {}},
    {"tray.set_visible", args(need("rid", tray_icon), need("visible", flag)), "null", "", {}},
    // webview
    {"webview.get_all_webviews", {}, "WebviewLabels[]", "`[{\"label\",\"window_label\"}]`", {}},
    {"webview.position", {}, "Position", "the web view's top left in the window", {}},
    {"webview.size", {}, "Size", "the web view's size", {}},
    {"webview.toggle_devtools",
     {},
     "null",
     "opens or closes the engine's developer tools where they are on",
     {}},
    // window
    {"window.get_all_windows", {}, "string[]", "the windows' labels: `[\"main\"]`", {}},
    {"window.title", {}, "string", "the window's title", {}},
    {"window.theme", {}, "\"light\" | \"dark\"", "the desktop's theme", {}},
    {"window.scale_factor", {}, "number", "an integer where it is whole (`2`, `1.5`)", {}},
    {"window.inner_position", {}, "Position", "the client area's top left", {}},
    {"window.inner_size", {}, "Size", "the client area's size", {}},
    {"window.outer_position", {}, "Position", "the frame's top left", {}},
    {"window.outer_size", {}, "Size", "the size with the frame", {}},
    {"window.cursor_position", {}, "Position", "the pointer on the screen", {}},
    {"window.current_monitor", {}, "Monitor | null", "the monitor the window is on", {}},
    {"window.primary_monitor", {}, "Monitor | null", "the primary monitor (a lone one is it)", {}},
    {"window.available_monitors", {}, "Monitor[]", "every monitor", {}},
    {"window.monitor_from_point",
     args(need("x", number), need("y", number)),
     "Monitor | null",
     "the monitor holding that point (device pixels), or `null`",
     {}},
    {"window.is_always_on_top", {}, "boolean", "the window's state", {}},
    {"window.is_closable", {}, "boolean", "the window's state", {}},
    {"window.is_decorated", {}, "boolean", "the window's state", {}},
    {"window.is_enabled", {}, "boolean", "the window's state", {}},
    {"window.is_focused", {}, "boolean", "the window's state", {}},
    {"window.is_fullscreen", {}, "boolean", "the window's state", {}},
    {"window.is_maximizable", {}, "boolean", "the window's state", {}},
    {"window.is_maximized", {}, "boolean", "the window's state", {}},
    {"window.is_minimizable", {}, "boolean", "the window's state", {}},
    {"window.is_minimized", {}, "boolean", "the window's state", {}},
    {"window.is_resizable", {}, "boolean", "the window's state", {}},
    {"window.is_visible", {}, "boolean", "the window's state", {}},
    {"window.activity_name", {}, "null", "an Android idea: always `null`", {}},
    {"window.scene_identifier", {}, "null", "an iOS idea: always `null`", {}},
    {"window.toggle_maximize",
     {},
     "null",
     "the one window change a page may ask for; mode and size go through "
     "`save_settings`",
     {}},
};

// The window and drag event names are constants taken from the included window_events and
// file_drops headers, so the names listed here are the same ones those headers define. The payload
// strings use the type names declared in kTypes, such as Size, Position and DragPoint.
constexpr EventContract kEvents[] = {
    {"menu", "{ id: string; rid: Rid; checked?: boolean }",
     "a menu item the page made was chosen (`checked`: a check item's new mark)"},
    {"tray", "{ id: string; rid: Rid; type: \"click\" | \"middle_click\"; x: number; y: number }",
     "the player clicked a tray icon"},
    {"close_requested", "null",
     "the player closes the window; `e.preventDefault()` keeps it open (see the README)"},
    {kResizedEvent, "Size", "the inner size changed (`window.inner_size`)"},
    {kMovedEvent, "Position", "the window moved (`window.outer_position`); not on Wayland"},
    {kFocusChangedEvent, "{ focused: boolean }", "the window gained or lost the keyboard focus"},
    {kScaleFactorChangedEvent, "number", "the desktop's scale changed (`window.scale_factor`)"},
    {kThemeChangedEvent, "{ theme: \"light\" | \"dark\" }",
     "the desktop's theme turned from light to dark or back"},
    {kDragEnterEvent, "{ paths: string[]; position: DragPoint }",
     "files from another program came over the web view"},
    {kDragOverEvent, "{ position: DragPoint }", "they moved (at most every 50 ms; not on Windows)"},
    {kDragLeaveEvent, "null", "they left without a drop (not on Windows)"},
    {kDragDropEvent, "{ paths: string[]; position: DragPoint }", "they were dropped"},
};

// Calls name_of with 0, 1, 2 and so on, and stops at the first empty name. It joins the names as
// TypeScript string literals. For example, the names "a" and "b" followed by "" give "\"a\" |
// \"b\"". If the very first name is empty, the result is "".
template <class Name>
std::string quoted_union(Name name_of) {
  std::string out;
  // The loop has no upper bound, so it ends only when name_of returns an empty view; a callback
  // that never does so would loop forever.
  for (int i = 0;; ++i) {
    const std::string_view name = name_of(i);
    if (name.empty()) break;
    // The first name opens with a bare quote and every later one with " | \"". The check uses
    // out.empty(), so there is no separate first-item flag.
    out += (out.empty() ? "\"" : " | \"") + std::string(name) + "\"";
  }
  return out;
}

}  // namespace

// Each accessor returns a span over a constant array with static storage, so the spans stay valid
// for the whole run and need no copying.
std::span<const OperationContract> operation_contracts() {
  return kOperations;
}
std::span<const GroupContract> group_contracts() {
  return kGroups;
}
std::span<const TypeContract> type_contracts() {
  return kTypes;
}
std::span<const EventContract> event_contracts() {
  return kEvents;
}
std::span<const std::string_view> common_failures() {
  return kCommon;
}

// A linear search that compares each row's name through the projection, so the first row with that
// name wins. An unknown name gives nullptr, and a found pointer points into kOperations and never
// dangles.
const OperationContract* find_operation_contract(std::string_view name) {
  const auto it = std::ranges::find(kOperations, name, &OperationContract::name);
  return it != std::end(kOperations) ? &*it : nullptr;
}

// Several ArgTypes share one TypeScript type. For example, all eight handle kinds become "Rid", so
// the declaration cannot tell an image handle from a menu handle; only contract_doc_type keeps
// that difference.
std::string_view contract_ts_type(ArgType type) {
  switch (type) {
    case text:
    case event_name:
    case base64:
    case accelerator:
      return "string";
    case whole32:
    case whole64:
    case number:
      return "number";
    case flag:
      return "boolean";
    case text_list:
      return "string[]";
    case json:
      return "Json";
    case target:
      return "Target";
    case image:
    case menu:
    case menu_item:
    case any_node:
    case check_item:
    case icon_item:
    case tray_icon:
    case handle:
      return "Rid";
    case node_list:
      return "Rid[]";
    case menu_kind:
      return "MenuKind";
    case menu_action:
      return "MenuAction";
    case directory:
      return "DirectoryName";
    case display_mode:
      return "DisplayMode";
  }
  // Reached only when the value matches no enumerator, such as an integer cast to ArgType; "never"
  // keeps the generated TypeScript valid.
  return "never";
}

// Returns the wording used in the reference docs, which is finer than the TypeScript type. whole32
// gives the unsigned 32-bit range, and the handle kinds say which kind of resource is expected.
std::string_view contract_doc_type(ArgType type) {
  switch (type) {
    case text:
      return "string";
    case whole32:
      return "integer 0 … 4294967295";
    case whole64:
      return "integer ≥ 0";
    case number:
      return "number";
    case flag:
      return "boolean";
    case text_list:
      return "list of strings";
    case json:
      return "any JSON value";
    case target:
      return "`Target`";
    case event_name:
      return "event name: letters, digits and `- / : _`";
    case image:
      return "image handle";
    case menu:
      return "menu or submenu handle";
    case menu_item:
      return "handle of a node with text (not a menu or separator)";
    case any_node:
      return "menu node handle";
    case check_item:
      return "check item handle";
    case icon_item:
      return "icon item handle";
    case tray_icon:
      return "tray icon handle";
    case handle:
      return "any handle";
    case node_list:
      return "list of menu node handles (no top-level menu)";
    case menu_kind:
      return "`MenuKind`";
    case menu_action:
      return "`MenuAction`";
    case directory:
      return "`DirectoryName`";
    case base64:
      return "base64 text";
    case accelerator:
      return "accelerator, e.g. `CmdOrCtrl+Shift+Q`";
    case display_mode:
      return "`DisplayMode` (any other string gives the defaults)";
  }
  // The empty text is the answer for a value outside the enumerators, as with "never" in
  // contract_ts_type.
  return "";
}

// Handles exactly the three kTypes rows whose definition is empty. For MenuKind and MenuAction
// each index is cast to the enum, so the union ends at the first index for which menu_kind_name or
// predefined_name returns an empty name. Any other type name gives "never".
std::string contract_union(std::string_view type_name) {
  if (type_name == "MenuKind") {
    return quoted_union([](int i) { return menu_kind_name(static_cast<MenuKind>(i)); });
  }
  if (type_name == "MenuAction") {
    return quoted_union([](int i) { return predefined_name(static_cast<PredefinedAction>(i)); });
  }
  if (type_name == "DirectoryName") {
    // The span of names returned by directory_names, in the order of its directory table, so the
    // union lists the names in that order.
    const auto names = directory_names();
    return quoted_union([&](int i) {
      // Here the lambda checks the bounds itself and returns an empty view past the end, which is
      // what makes quoted_union stop.
      return static_cast<std::size_t>(i) < names.size() ? names[i] : std::string_view{};
    });
  }
  return "never";
}

}  // namespace tavro::host
