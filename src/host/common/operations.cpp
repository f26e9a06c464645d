/*
 * Maps each operation name the page can call to a handler and runs it. `kOperations` is one flat
 * table of `HostOperation` entries: group, name, an allowed flag, a synchronous handler and an
 * optional deferred handler. `run_host_operation` finds an entry by exact name, wraps the payload
 * in `Args`, and calls the handler. Window handlers go through `live`, which answers the loop-gone
 * error once the calling window no longer exists; the event, image, menu and tray groups go
 * through `in_document`, which needs a current document. Image decodes may instead be queued on
 * the engine's workers and answered later through a `ReplyTo`; JSON helpers at the end shape
 * monitors and scale factors.
 */
#include "host/common/operations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "host/common/page_limits.hpp"
#include "host/common/path_ops.hpp"
#include "host/common/window_events.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// The group names `host_groups` reports; every group string used in `kOperations` is one of these
// nine.
constexpr std::array<std::string_view, 9> kGroups = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window",
};

// Every successful answer passes through here as serialized JSON text, so `ok(true)` gives "true"
// and `ok(nullptr)` gives "null".
PageReply ok(const json& value) {
  return JsonText{value.dump()};
}
// The error names the operation, e.g. "window.theme is not available in this shell".
PageReply unavailable(const OpCall& call) {
  return std::unexpected(not_available(call.name));
}
// The answer when the calling window has no live `WindowEngine`.
PageReply gone() {
  return std::unexpected(std::string(kLoopGone));
}

// ---- app ----------------------------------------------------------------------------------------

PageReply app_name(OpCall& call) {
  return ok(call.engine.context().product_name);
}
PageReply version(OpCall& call) {
  return ok(call.engine.context().version);
}
PageReply identifier(OpCall& call) {
  return ok(call.engine.context().identifier);
}
PageReply host_version(OpCall& call) {
  return ok(call.engine.host_version());
}
// A constant true, used for app.supports_multiple_windows.
PageReply yes(OpCall&) {
  return ok(true);
}

// A program run from anywhere but the system's program folders is not an installed package.
PageReply bundle_type(OpCall& call) {
  // Three outcomes: nullopt (resource folder or program folders unknown) is not available here,
  // true answers null, and false answers "unpackaged".
  const auto installed = runs_installed(call.engine.resource_dir(), call.engine.program_folders());
  if (!installed) return unavailable(call);
  return *installed ? ok(nullptr) : ok("unpackaged");
}

// The application's listeners are the document's: a new document starts without them.
template <PageReply (*F)(OpCall&, EventHub&)>
PageReply app_events(OpCall& call) {
  // A failed document lookup passes its own error on; no document, or a document without an event
  // hub, answers not available.
  auto doc = call.engine.document();
  if (!doc) return std::unexpected(doc.error());
  EventHub* hub = *doc != nullptr ? (*doc)->events() : nullptr;
  if (hub == nullptr) return unavailable(call);
  return F(call, *hub);
}

// No application-level event exists yet; the registration is kept so that it can be removed
// again, and an id is handed out like for any listener.
PageReply register_listener(OpCall& call, EventHub& hub) {
  // The reader gathers failures, and they are checked once after both reads; on success the answer
  // is the id that `app_listen` handed out.
  ArgReader read(call.args);
  auto event = read.get([&] { return event_name_arg(call.args); });
  const auto id = read.get([&] { return hub.app_listen(std::move(event)); });
  if (!read) return read.failure();
  return ok(id);
}

PageReply remove_listener(OpCall& call, EventHub& hub) {
  ArgReader read(call.args);
  const auto event = read.get([&] { return event_name_arg(call.args); });
  const auto id = read.number("id");
  if (!read) return read.failure();
  if (hub.app_unlisten(event, id)) return ok(nullptr);
  // A whole id below 1e15 in magnitude prints as an integer, since a double holds such values
  // exactly and they fit a long long: 3.0 gives "no listener 3 for event …", while 2.5 prints
  // through json as "2.5".
  const double whole = std::floor(id);
  const std::string shown = whole == id && std::abs(whole) < 1e15
                                ? std::to_string(static_cast<long long>(whole))
                                : json(id).dump();
  return std::unexpected("no listener " + shown + " for event " + event);
}

// ---- window and web view ------------------------------------------------------------------------

// Every handler below runs only while the calling window lives.
struct Live {
  // The call being answered, for its arguments and name.
  OpCall& call;
  // The calling window, known to be non-null for the duration of the handler.
  WindowEngine& window;
};

// Looks the window up once, so the handlers in `Live` form can use `l.window` without checking it
// again.
template <PageReply (*F)(Live&)>
PageReply live(OpCall& call) {
  WindowEngine* window = call.engine.window();
  if (window == nullptr) return gone();
  Live l{call, *window};
  return F(l);
}

// Lists the window label of each entry that `windows()` returns.
PageReply all_windows(Live& l) {
  json labels = json::array();
  for (const WindowLabels& each : l.call.engine.windows()) labels.push_back(each.window);
  return ok(labels);
}

PageReply title(Live& l) {
  return ok(l.window.title());
}

// A window that cannot report light or dark answers not available rather than guessing.
PageReply theme(Live& l) {
  const auto dark = l.window.dark_theme();
  if (!dark) return unavailable(l.call);
  return ok(std::string(theme_name(*dark)));
}

// The factor goes through `scale_json`, so 2.0 is answered as 2 and 1.25 stays 1.25.
PageReply scale_factor(Live& l) {
  return ok(scale_json(l.window.scale_factor()));
}

// A position the engine may not know (nullopt: not available here).
template <std::optional<PixelPoint> (WindowEngine::*Fact)() const>
PageReply position(Live& l) {
  // Instantiated for the inner, outer and cursor positions; a nullopt from the engine becomes not
  // available.
  const auto p = (l.window.*Fact)();
  if (!p) return unavailable(l.call);
  return ok(position_json(p->x, p->y));
}

template <PixelSize (WindowEngine::*Fact)() const>
PageReply size(Live& l) {
  // Unlike positions, sizes have no unknown case and are always answered.
  const PixelSize s = (l.window.*Fact)();
  return ok(size_json(s.width, s.height));
}

PageReply current_monitor(Live& l) {
  return ok(monitor_json(l.window.current_monitor()));
}

// Where the system names no primary monitor, a lone monitor is it.
PageReply primary_monitor(Live& l) {
  // When the system names no primary monitor and there is exactly one monitor, that one is used;
  // with none or several, `monitor_json` of nullopt answers null.
  auto primary = l.window.primary_monitor();
  if (!primary) {
    auto all = l.window.monitors();
    if (all.size() == 1) primary = std::move(all.front());
  }
  return ok(monitor_json(primary));
}

PageReply available_monitors(Live& l) {
  json list = json::array();
  for (const MonitorFacts& m : l.window.monitors()) list.push_back(monitor_json(m));
  return ok(list);
}

// The first monitor whose rectangle holds the point wins, with left and top edges inside and right
// and bottom edges outside: for a monitor at x 0, width 1920, the point x 1920 falls to a monitor
// starting at 1920. No match answers null.
PageReply monitor_from_point(Live& l) {
  ArgReader read(l.call.args);
  const double x = read.number("x");
  const double y = read.number("y");
  if (!read) return read.failure();
  for (const MonitorFacts& m : l.window.monitors()) {
    const double left = m.position.x;
    const double top = m.position.y;
    if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) {
      return ok(monitor_json(m));
    }
  }
  return ok(nullptr);
}

template <bool WindowFlags::*Flag>
PageReply flag(Live& l) {
  return ok(l.window.flags().*Flag);
}

// Names of other platforms' concepts (Android activities, iOS scenes).
PageReply none(Live&) {
  return ok(nullptr);
}

// Always answers null once the engine has been asked.
PageReply toggle_maximize(Live& l) {
  l.window.toggle_maximize();
  return ok(nullptr);
}

// Checks the window directly instead of going through `live`, since only the engine's label list
// is needed; each entry pairs a web view label with its window's label.
PageReply webviews(OpCall& call) {
  if (call.engine.window() == nullptr) return gone();
  json list = json::array();
  for (const WindowLabels& each : call.engine.windows()) {
    list.push_back(json{{"label", each.webview}, {"window_label", each.window}});
  }
  return ok(list);
}

PageReply webview_position(Live& l) {
  const PixelPoint p = l.window.webview_position();
  return ok(position_json(p.x, p.y));
}

// False from the engine means developer tools cannot be toggled here, answered as not available.
PageReply toggle_devtools(Live& l) {
  if (!l.window.toggle_devtools()) return unavailable(l.call);
  return ok(nullptr);
}

// ---- the groups with shared models: events, images, menus, paths, tray --------------------------

// A group's answer: nullopt from its runner is a name the group does not know.
PageReply answered(const OpCall& call, std::optional<PageReply> reply) {
  // A reply the group did produce, success or error, is returned unchanged.
  if (!reply) return unavailable(call);
  return std::move(*reply);
}

// Three outcomes: the lookup's error passes on, a missing document is not available, and otherwise
// the handler gets the document.
template <PageReply (*F)(OpCall&, DocumentEngine&)>
PageReply in_document(OpCall& call) {
  auto doc = call.engine.document();
  if (!doc) return std::unexpected(doc.error());
  if (*doc == nullptr) return unavailable(call);
  return F(call, **doc);
}

// `events_changed` runs after every operation the event group knows, whether its reply succeeded
// or failed; an unknown name skips it.
PageReply run_events(OpCall& call, DocumentEngine& doc) {
  EventHub* hub = doc.events();
  if (hub == nullptr) return unavailable(call);
  auto reply = run_event_operation(call.args, *hub);
  if (!reply) return unavailable(call);
  doc.events_changed();
  return std::move(*reply);
}

// The resource folder and the application's own data folders, those that exist: the only places
// image.from_path may read.
std::vector<std::filesystem::path> readable_roots(const HostEngine& engine) {
  // Unknown system directories leave the list empty, so image.from_path then has no folder it may
  // read; a name that fails to resolve or resolves to nothing is skipped.
  std::vector<std::filesystem::path> roots;
  const auto system = engine.directories();
  if (!system) return roots;
  for (std::string_view name :
       {"resources", "app_config", "app_data", "app_local_data", "app_cache", "app_log"}) {
    if (auto path = resolve_directory(name, *system); path && *path) {
      roots.push_back(utf8_path(**path));
    }
  }
  return roots;
}

// The roots are computed only for image.from_path; every other image operation gets an empty list
// and skips the directory lookup.
ImageContext image_context(OpCall& call, DocumentEngine& doc, const ImageDecoder& decoder) {
  return ImageContext{doc.resources(), decoder,
                      call.name == "image.from_path" ? readable_roots(call.engine)
                                                     : std::vector<std::filesystem::path>{},
                      doc.image_budget()};
}

// resources.close also arrives here, so it too needs the document's image decoder.
PageReply run_images(OpCall& call, DocumentEngine& doc) {
  const ImageDecoder* decoder = doc.image_decoder();
  if (decoder == nullptr) return unavailable(call);
  ImageContext context = image_context(call, doc, *decoder);
  return answered(call, run_image_operation(call.args, context));
}

// What a decode on a worker comes back to: the document's handles and budget, used only while
// `life` says the document lasts.
struct DecodeReturn {
  // Checked before each use of `table` and `budget`; once expired, those pointers are no longer
  // used.
  std::weak_ptr<const void> life;
  // The document's handle table, where the decoded image is kept.
  ResourceTable* table;
  // The budget the decoded image is charged to.
  ImageBudget* budget;
  // Called with the final answer, or never if the document is gone first.
  ReplyTo reply;
};

// Started when a worker is free: the budget's use is taken then, so that the size check sees
// the images made while the call waited.
std::optional<WorkerQueue::Task> start_decode(ImageDecodeWork& work, DecodeReturn& to) {
  // A document gone before a worker was free yields no task and no reply; otherwise the budget's
  // current use is recorded on the work for the size check.
  if (to.life.expired()) return std::nullopt;
  work.use = to.budget->use();
  // The bytes stay counted until the answer is back, and the count is the UI thread's.
  auto waiting = std::move(work.waiting);
  // `waiting` is moved out before `work` is moved into the shared copy, so the pending bytes
  // travel with the second closure and stay counted until it is destroyed.
  auto shared = std::make_shared<ImageDecodeWork>(std::move(work));
  auto decoded = std::make_shared<DecodedImage>();
  return WorkerQueue::Task{
      [shared, decoded] { *decoded = run_image_decode(*shared); },
      [decoded, waiting, to = std::move(to)] {
        // Gone meanwhile: no answer, and the image goes here without being charged.
        if (to.life.expired()) return;
        // The second closure stores the decoded image in the table, charges the budget and answers
        // the page.
        to.reply(keep_decoded_image(*to.table, *to.budget, std::move(*decoded)));
      }};
}

// Order matters: document errors and a missing decoder are answered at once, gone documents' work
// is dropped before the new request's context is built, and only a request that prepares cleanly
// is decoded.
void decode_later(OpCall& call, WorkerQueue* workers, ReplyTo reply) {
  auto doc = call.engine.document();
  if (!doc) return reply(std::unexpected(doc.error()));
  if (*doc == nullptr || (*doc)->image_decoder() == nullptr) return reply(unavailable(call));
  DocumentEngine& document = **doc;
  // Work of documents gone meanwhile gives its bytes back before this one is counted.
  if (workers != nullptr) workers->drop_gone();
  const ImageContext context = image_context(call, document, *document.image_decoder());
  auto work = prepare_image_decode(call.args, context);
  if (!work) return reply(std::unexpected(work.error()));
  // Without a worker queue the decode runs here and the reply is made before returning.
  if (workers == nullptr) {
    return reply(keep_decoded_image(context.table, context.budget, run_image_decode(*work)));
  }
  // The posted closure builds the task only when a worker is free, through `start_decode`, and the
  // post is tied to the document's life.
  workers->post([work = std::move(*work),
                 to = DecodeReturn{document.life(), &context.table, &context.budget,
                                   std::move(reply)}]() mutable { return start_decode(work, to); },
                document.life());
}

// Builds the menu context from the document's handle table, menu host and menu budget; a document
// without a menu host answers not available.
PageReply run_menus(OpCall& call, DocumentEngine& doc) {
  MenuHost* menus = doc.menus();
  if (menus == nullptr) return unavailable(call);
  MenuContext context{doc.resources(), *menus, doc.menu_budget()};
  return answered(call, run_menu_operation(call.args, context));
}

// The same shape as the menus: no tray host means not available.
PageReply run_tray(OpCall& call, DocumentEngine& doc) {
  TrayHost* tray = doc.tray();
  if (tray == nullptr) return unavailable(call);
  TrayContext context{doc.resources(), *tray};
  return answered(call, run_tray_operation(call.args, context));
}

// Path operations need the system directories and the current directory; a failure to read the
// latter answers an error carrying the system's message.
PageReply path_op(OpCall& call) {
  const auto system = call.engine.directories();
  if (!system) return unavailable(call);
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::unexpected("the current directory is unknown: " + ec.message());
  // The UTF-8 bytes are copied char by char from `char8_t` into a `std::string`.
  const std::u8string cwd_text = cwd.u8string();  // UTF-8 on every system
  const PathContext context{*system, std::string(cwd_text.begin(), cwd_text.end())};
  return answered(call, run_path_operation(call.args, context));
}

// Each group shares one handler; the operation name carried in `Args` selects what the group's
// runner does.
constexpr OpHandler event_op = in_document<run_events>;
constexpr OpHandler image_op = in_document<run_images>;
constexpr OpHandler menu_op = in_document<run_menus>;
constexpr OpHandler tray_op = in_document<run_tray>;

// ---- the operations -----------------------------------------------------------------------------

constexpr HostOperation op(std::string_view group, std::string_view name, OpHandler run) {
  return HostOperation{group, name, true, run, nullptr};
}

// Its work may run off the UI thread where the bridge can answer later.
constexpr HostOperation later(std::string_view group, std::string_view name, OpHandler run,
                              LaterHandler run_later) {
  return HostOperation{group, name, true, run, run_later};
}

// Outside every default set: listed, never run.
constexpr HostOperation refused(std::string_view group, std::string_view name) {
  return HostOperation{group, name, false, nullptr, nullptr};
}

// Refused entries carry no handler, so `run_host_operation` answers them with the same
// not-available error as unknown names, while `is_host_operation` still reports them.
constexpr auto kOperations = std::to_array<HostOperation>({
    // application information
    op("app", "app.bundle_type", bundle_type),
    op("app", "app.identifier", identifier),
    op("app", "app.name", app_name),
    op("app", "app.version", version),
    op("app", "app.host_version", host_version),
    op("app", "app.register_listener", app_events<register_listener>),
    op("app", "app.remove_listener", app_events<remove_listener>),
    op("app", "app.supports_multiple_windows", yes),
    refused("app", "app.show"),
    refused("app", "app.hide"),
    refused("app", "app.set_theme"),
    // events
    op("event", "event.emit", event_op),
    op("event", "event.emit_to", event_op),
    op("event", "event.listen", event_op),
    op("event", "event.unlisten", event_op),
    // images
    later("image", "image.from_bytes", image_op, decode_later),
    later("image", "image.from_path", image_op, decode_later),
    op("image", "image.from_rgba", image_op),
    op("image", "image.rgba", image_op),
    op("image", "image.size", image_op),
    // menus
    op("menu", "menu.new", menu_op),
    op("menu", "menu.create_default", menu_op),
    op("menu", "menu.append", menu_op),
    op("menu", "menu.prepend", menu_op),
    op("menu", "menu.insert", menu_op),
    op("menu", "menu.remove", menu_op),
    op("menu", "menu.remove_at", menu_op),
    op("menu", "menu.get", menu_op),
    op("menu", "menu.items", menu_op),
    op("menu", "menu.popup", menu_op),
    op("menu", "menu.set_as_app_menu", menu_op),
    op("menu", "menu.set_as_window_menu", menu_op),
    op("menu", "menu.set_as_windows_menu_for_nsapp", menu_op),
    op("menu", "menu.set_as_help_menu_for_nsapp", menu_op),
    op("menu", "menu.text", menu_op),
    op("menu", "menu.set_text", menu_op),
    op("menu", "menu.is_enabled", menu_op),
    op("menu", "menu.set_enabled", menu_op),
    op("menu", "menu.is_checked", menu_op),
    op("menu", "menu.set_checked", menu_op),
    op("menu", "menu.set_accelerator", menu_op),
    op("menu", "menu.set_icon", menu_op),
    // paths
    op("path", "path.basename", path_op),
    op("path", "path.dirname", path_op),
    op("path", "path.extname", path_op),
    op("path", "path.is_absolute", path_op),
    op("path", "path.join", path_op),
    op("path", "path.normalize", path_op),
    op("path", "path.resolve", path_op),
    op("path", "path.resolve_directory", path_op),
    // resources
    op("resources", "resources.close", image_op),
    // tray icons
    op("tray", "tray.new", tray_op),
    op("tray", "tray.get_by_id", tray_op),
    op("tray", "tray.remove_by_id", tray_op),
    op("tray", "tray.set_icon", tray_op),
    op("tray", "tray.set_icon_as_template", tray_op),
    op("tray", "tray.set_icon_with_as_template", tray_op),
    op("tray", "tray.set_menu", tray_op),
    op("tray", "tray.set_show_menu_on_left_click", tray_op),
    op("tray", "tray.set_temp_dir_path", tray_op),
    op("tray", "tray.set_title", tray_op),
    op("tray", "tray.set_tooltip", tray_op),
    op("tray", "tray.set_visible", tray_op),
    // web views
    op("webview", "webview.get_all_webviews", webviews),
    op("webview", "webview.position", live<webview_position>),
    op("webview", "webview.size", live<size<&WindowEngine::webview_size>>),
    op("webview", "webview.toggle_devtools", live<toggle_devtools>),
    refused("webview", "webview.create"),
    refused("webview", "webview.close"),
    refused("webview", "webview.navigate"),
    refused("webview", "webview.set_size"),
    refused("webview", "webview.set_position"),
    refused("webview", "webview.set_zoom"),
    // windows
    op("window", "window.get_all_windows", live<all_windows>),
    op("window", "window.title", live<title>),
    op("window", "window.theme", live<theme>),
    op("window", "window.scale_factor", live<scale_factor>),
    op("window", "window.inner_position", live<position<&WindowEngine::inner_position>>),
    op("window", "window.inner_size", live<size<&WindowEngine::inner_size>>),
    op("window", "window.outer_position", live<position<&WindowEngine::outer_position>>),
    op("window", "window.outer_size", live<size<&WindowEngine::outer_size>>),
    op("window", "window.cursor_position", live<position<&WindowEngine::cursor_position>>),
    op("window", "window.current_monitor", live<current_monitor>),
    op("window", "window.primary_monitor", live<primary_monitor>),
    op("window", "window.available_monitors", live<available_monitors>),
    op("window", "window.monitor_from_point", live<monitor_from_point>),
    op("window", "window.is_always_on_top", live<flag<&WindowFlags::always_on_top>>),
    op("window", "window.is_closable", live<flag<&WindowFlags::closable>>),
    op("window", "window.is_decorated", live<flag<&WindowFlags::decorated>>),
    op("window", "window.is_enabled", live<flag<&WindowFlags::enabled>>),
    op("window", "window.is_focused", live<flag<&WindowFlags::focused>>),
    op("window", "window.is_fullscreen", live<flag<&WindowFlags::fullscreen>>),
    op("window", "window.is_maximizable", live<flag<&WindowFlags::maximizable>>),
    op("window", "window.is_maximized", live<flag<&WindowFlags::maximized>>),
    op("window", "window.is_minimizable", live<flag<&WindowFlags::minimizable>>),
    op("window", "window.is_minimized", live<flag<&WindowFlags::minimized>>),
    op("window", "window.is_resizable", live<flag<&WindowFlags::resizable>>),
    op("window", "window.is_visible", live<flag<&WindowFlags::visible>>),
    op("window", "window.activity_name", live<none>),
    op("window", "window.scene_identifier", live<none>),
    op("window", "window.toggle_maximize", live<toggle_maximize>),
    // everything that changes the window is refused: mode and size go through save_settings
    refused("window", "window.create"),
    refused("window", "window.close"),
    refused("window", "window.destroy"),
    refused("window", "window.hide"),
    refused("window", "window.show"),
    refused("window", "window.maximize"),
    refused("window", "window.unmaximize"),
    refused("window", "window.minimize"),
    refused("window", "window.set_size"),
    refused("window", "window.set_min_size"),
    refused("window", "window.set_max_size"),
    refused("window", "window.set_position"),
    refused("window", "window.set_fullscreen"),
    refused("window", "window.set_decorations"),
    refused("window", "window.set_focus"),
    refused("window", "window.set_title"),
    refused("window", "window.set_always_on_top"),
    refused("window", "window.set_resizable"),
    refused("window", "window.start_dragging"),
});

// A linear search by exact name; the first match wins, and an unknown name gives nullptr.
const HostOperation* find_operation(std::string_view name) {
  const auto it = std::ranges::find(kOperations, name, &HostOperation::name);
  return it != kOperations.end() ? &*it : nullptr;
}

}  // namespace

// A view of the static table, valid for the program's whole run.
std::span<const HostOperation> host_operations() {
  return kOperations;
}

std::span<const std::string_view> host_groups() {
  return kGroups;
}

// True for refused operations too, since only the name is looked up.
bool is_host_operation(std::string_view name) {
  return find_operation(name) != nullptr;
}

std::string not_available(std::string_view name) {
  return std::string(name) + " is not available in this shell";
}

// Unknown names and refused entries both fail here before any argument is read.
PageReply run_host_operation(HostEngine& engine, std::string_view name, const PagePayload& args) {
  const HostOperation* operation = find_operation(name);
  if (operation == nullptr || operation->run == nullptr) {
    return std::unexpected(not_available(name));
  }
  const Args read(args, name);
  OpCall call{engine, name, read};
  return operation->run(call);
}

// Operations without a deferred handler, unknown names included, are answered synchronously and
// `reply` is called before returning; otherwise `run_later` decides when `reply` runs, even with a
// null worker queue.
void run_host_operation(HostEngine& engine, std::string_view name, const PagePayload& args,
                        ReplyTo reply) {
  const HostOperation* operation = find_operation(name);
  if (operation == nullptr || operation->run_later == nullptr) {
    reply(run_host_operation(engine, name, args));
    return;
  }
  const Args read(args, name);
  OpCall call{engine, name, read};
  operation->run_later(call, engine.workers(), std::move(reply));
}

// Whole factors become integers, 2.0 giving 2, while 1.5 stays 1.5; the 1e9 bound keeps the cast
// to int in range.
json scale_json(double factor) {
  const double whole = std::floor(factor);
  if (whole == factor && std::abs(whole) < 1e9) return static_cast<int>(whole);
  return factor;
}

// An absent monitor is null, and an absent monitor name is a null name within the object.
json monitor_json(const std::optional<MonitorFacts>& monitor) {
  if (!monitor) return nullptr;
  return json{{"name", monitor->name ? json(*monitor->name) : json(nullptr)},
              {"size", size_json(monitor->size.width, monitor->size.height)},
              {"position", position_json(monitor->position.x, monitor->position.y)},
              {"scale_factor", scale_json(monitor->scale_factor)}};
}

// Nullopt when either input is unknown; otherwise true when the resource folder lies inside any
// listed program folder under the system's path style, so an empty folder list gives false.
std::optional<bool> runs_installed(const std::optional<std::filesystem::path>& resource_dir,
                                   const std::optional<ProgramFolders>& system) {
  if (!resource_dir || !system) return std::nullopt;
  const std::u8string text = resource_dir->u8string();
  const std::string dir(text.begin(), text.end());
  return std::ranges::any_of(system->folders, [&](const std::string& folder) {
    return paths::inside(dir, folder, system->style);
  });
}

}  // namespace tavro::host
