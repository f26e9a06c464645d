#pragma once
// The web-view host as the shell's logic sees it. A backend (src/host/<backend>/) implements it;
// nothing here names a toolkit type.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/display_window.hpp"
#include "host/window_rules.hpp"

namespace tavro::host {

// ---- custom schemes ---------------------------------------------------------------------------

struct SchemeRequest {
  std::string method;
  std::string url;
};

// A large body left in its file: the engine reads it piece by piece as it takes it in, so the
// whole file is never in memory (and never twice, for two requests at once).
struct FileBody {
  std::filesystem::path path;  // final (every link followed), found readable when answered
  std::uint64_t size = 0;      // the body's length, as the file had it then
};

struct SchemeResponse {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names in lower case
  std::vector<std::uint8_t> body;  // the whole body, unless `file` holds it
  std::optional<FileBody> file;
};

// ---- page calls -------------------------------------------------------------------------------

// Where a page call comes from, as the engine reports it (never as the page claims).
struct PageOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::remote;
  std::string url;  // the calling document's full address; empty for local pages
};

// The arguments of a page call: a JSON value, or raw bytes.
using PagePayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The text of an argument error, the same for the shell's commands and the host's operations:
// "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);

// The refusal of a page call that the access policy does not admit (or that comes from where no
// page may call): "Command {name} not allowed by ACL".
std::string access_refusal_text(std::string_view command);

// A handled call's reply: JSON text on success (sent to the page as it is), or a failure text.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};
using PageReply = std::expected<JsonText, std::string>;

// Admitted, or refused with the text the page receives.
using AccessCheck = std::function<std::expected<void, std::string>(
    std::string_view command, const PageOrigin& origin, std::string_view window_label,
    std::string_view webview_label)>;

// ---- static context ---------------------------------------------------------------------------

struct EmbeddedFile {
  std::string_view key;  // e.g. "/index.html"
  std::string_view content_type;
  std::span<const std::uint8_t> bytes;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// ---- the shell's rules for its game window ----------------------------------------------------

// Asked for by the backend as engine events come: which failed load gets the shell's own "cannot
// reach the game" page, what follows a page that stopped, which context-menu entries stay,
// whether the developer tools are offered. Empty rules (a host run without the shell) decide
// nothing: no page of the shell's, the engine's own menu.
struct WindowRules {
  // The shell's own pages, served by the host under its page scheme beside the front-end.
  std::vector<EmbeddedFile> pages;
  // The key of the "cannot reach the game" page among them ("/unreachable.html").
  std::string unreachable_page_key;
  // The window's colour until a page paints (a CSS colour).
  std::string background;
  // Whether the failure gets the "cannot reach the game" page; `committed_uri` is the address of
  // the document the window showed last (not the shell's own).
  std::function<bool(const LoadFailure& failure, std::string_view start_address,
                     std::string_view committed_uri)>
      shows_unreachable_page;
  // Path and query of that page after `failures` failed loads in a row (1 for the first).
  std::function<std::string(const LoadFailure& failure, unsigned failures)> unreachable_page;
  // Whether a page that stopped after running this long is reloaded once by itself.
  std::function<bool(std::chrono::steady_clock::duration ran_for)> reloads_by_itself;
  // Path and query of the "the game stopped" page; `address` is where Reload goes.
  std::function<std::string(StopReason reason, std::string_view address)> stopped_page;
  std::function<bool(MenuEntry entry, MenuSpot spot, bool developer_tools)> keeps_menu_entry;
  // The developer tools are offered from the start.
  bool developer_tools = false;
};

// Everything the host is told about the application before it is built. Immutable afterwards.
struct StaticContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
  std::vector<EmbeddedFile> frontend;  // served by the host under its own local origin
  WindowIcon window_icon;
  AccessCheck access;
  WindowRules window_rules;
  // One line for stdout from a start that hands over to a shell already running.
  std::string handed_over_note;
};

// ---- windows ----------------------------------------------------------------------------------

struct MainWindowSpec {
  std::string label;
  std::string webview_label;
  std::string url;  // the start address, loaded directly
  std::string title;
  double inner_width = 0;  // logical pixels
  double inner_height = 0;
  double min_inner_width = 0;
  double min_inner_height = 0;
  bool decorations = true;
  std::string user_agent;         // replaces the engine's entirely
  bool https_scheme_form = true;  // custom schemes reachable at https://<scheme>.localhost/
};

class Window : public DisplayWindow {
 public:
  virtual std::string_view label() const = 0;
};

class App {
 public:
  virtual ~App() = default;
  virtual const StaticContext& context() const = 0;
  // The directory holding the application's resources; may be unavailable.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // The engine, its version and how it renders, for the log ("" until the engine is known).
  virtual std::string host_version() const = 0;
  virtual std::expected<Window*, std::string> create_window(const MainWindowSpec& window_spec) = 0;
  virtual Window* find_window(std::string_view label) = 0;
  // Asks the event loop to end with `code`; false when the loop can no longer take requests.
  virtual bool request_exit(int code) = 0;
  // Runs the host's clean-up and ends the process at once.
  [[noreturn]] virtual void exit_now(int code) = 0;
  // Runs the event loop on the calling thread; the process ends with the loop's exit status.
  [[noreturn]] virtual void run() = 0;
};

// nullopt: the name is not one of the handler's commands.
using CommandHandler = std::function<std::optional<PageReply>(std::string_view name,
                                                              const PagePayload& args, App& app)>;
using SetupHook = std::function<Status(App& app)>;
// May run on a worker thread, several at once (the GTK backend answers off the UI thread): it may
// use only what never changes after build, `App::context()` and `App::resource_dir()`.
using SchemeHandler = std::function<SchemeResponse(App& app, const SchemeRequest& request)>;

class HostBuilder {
 public:
  virtual ~HostBuilder() = default;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void register_scheme(std::string name, SchemeHandler handler) = 0;
  // Fails with a printable description (e.g. no display to open).
  virtual std::expected<std::unique_ptr<App>, std::string> build(StaticContext context) = 0;
};

// Provided by the backend that is linked in.
std::unique_ptr<HostBuilder> make_host_builder();

}  // namespace tavro::host
