/*
 * Starts the app and opens its main window. set_up_reports runs first, so the log and the crash
 * handler exist before anything else. A host builder is then given the page command handler, the
 * setup hook and the "tavroasset" scheme handler, and is built with shell_static_context. When the
 * host's loop is ready, setup_main_window loads the display settings, writes them once on first
 * start, resolves the start address and creates window "main". g_reports_folder is the one piece
 * of shared state: set_up_reports sets it only when the folder was made, and log_start reads it to
 * find the last crash report, so set_up_reports must come first.
 */
#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "asset_scheme/asset_scheme.hpp"
#include "commands/access.hpp"
#include "commands/page_commands.hpp"
#include "config/config.hpp"
#include "host/reports/crash.hpp"
#include "host/reports/log.hpp"
#include "recovery/recovery.hpp"
#include "settings/apply_display_settings.hpp"
#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#include "shell/command_line.hpp"
#include "shell/start_address.hpp"

namespace tavro {
namespace {

// One label serves as both the window label and the webview label in main_window_spec.
constexpr const char* kMainLabel = "main";

// The message goes to the log and to stderr before crash::abort_on_purpose ends the process, so it
// is recorded even though nothing returns.
[[noreturn]] void fatal(const std::string& message) {
  log::write(log::Level::error, "shell", message);
  std::fprintf(stderr, "%s\n", message.c_str());
  crash::abort_on_purpose();
}

// The folder of the log and the crash reports, once set_up_reports has made it.
std::optional<std::filesystem::path> g_reports_folder;

// "Can the file's metadata be read?" — false when it is absent or the system will not say.
bool can_inspect(const std::filesystem::path& path) {
  // The error_code overload reports failures through ec instead of throwing, so a permission error
  // makes this return false rather than end start-up.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace

// The log is opened even when the folder could not be made, with no file set then. The warning
// about the folder is written only after log::open, so it goes through the opened log.
void set_up_reports() {
  const bool debug = log::debug_requested();
  auto folder = make_reports_folder();
  log::Options options;
  options.mirror_to_stderr = debug;
  options.debug = debug;
  if (folder) options.file = *folder / kLogFileName;
  log::open(std::move(options));
  if (!folder) {
    log::write(log::Level::warn, "shell", "no folder for the log: " + folder.error());
    return;
  }
  const ShellConfig& config = shell_config();
  // The crash handler gets the folder and a header line made of product name and version, ending
  // in a newline.
  crash::install(*folder, config.product_name + " " + config.version + "\n");
  // Old reports are pruned only after the handler is installed and only in the folder just made.
  crash::prune_reports(*folder);
  // g_reports_folder is set only on success, so log_start skips the crash lookup whenever the
  // folder is missing.
  g_reports_folder = *folder;
}

void log_start(host::App& app, std::string_view start_address) {
  const ShellConfig& config = shell_config();
  log::write(log::Level::info, "shell",
             "start: " + config.product_name + " " + config.version + ", " + app.host_version() +
                 ", start address " + std::string(start_address));
  // Without a reports folder there is nowhere to look for a previous crash report, so only the
  // start line is logged.
  if (!g_reports_folder) return;
  if (const auto report = crash::take_last_crash(*g_reports_folder)) {
    log::write(log::Level::error, "shell",
               "the last run crashed; its report is " + log::path_text(*report));
  }
}

host::StaticContext shell_static_context() {
  const ShellConfig& config = shell_config();
  const PackageInfo& package = package_info();
  host::StaticContext context;
  context.product_name = config.product_name;
  context.version = config.version;
  context.identifier = config.identifier;
  context.authors = package.authors;
  context.description = package.description;
  context.package_name = package.package_name;
  context.frontend = frontend_files();
  context.window_icon = window_icon();
  // The return value is unused. The call is made for its side effect, so the table exists before
  // check_page_access can be reached from a window.
  resolved_access_table();  // built now, before any window exists
  context.access = check_page_access;
  // std::getenv gives null when the variable is unset, and that pointer is passed on as it is.
  context.window_rules = recovery::window_rules(std::getenv("TAVRO_DEVTOOLS"));
  context.handed_over_note = handed_over_note(read_env("TAVRO_DESKTOP_URL"));
  return context;
}

host::MainWindowSpec main_window_spec(const DisplaySettings& settings, std::string start_address,
                                      std::string user_agent) {
  host::MainWindowSpec window_spec;
  window_spec.label = kMainLabel;
  window_spec.webview_label = kMainLabel;
  window_spec.url = std::move(start_address);
  window_spec.title = "Tavro";
  // The saved size becomes the initial inner size. Only the mode string "windowed" gives
  // decorations; any other mode opens without them.
  window_spec.inner_width = static_cast<double>(settings.width);
  window_spec.inner_height = static_cast<double>(settings.height);
  // These minimums are fixed and do not depend on the saved settings.
  window_spec.min_inner_width = 960;
  window_spec.min_inner_height = 600;
  window_spec.decorations = settings.mode == "windowed";
  window_spec.user_agent = std::move(user_agent);
  window_spec.https_scheme_form = true;
  return window_spec;
}

Status setup_main_window(host::App& app) {
  // This runs before the settings are loaded or written, including the first-start save below.
  keep_settings_private();
  const DisplaySettings settings = load_display_settings();

  // The settings are saved only when a settings path is known and the file cannot be inspected.
  // With no path, nothing is written.
  if (auto path = settings_file_path(); path && !can_inspect(*path)) {
    (void)save_display_settings(settings);  // first start; a failed write is not fatal
  }

  std::string user_agent = shell_user_agent();
  // A bad TAVRO_DESKTOP_URL aborts here, before any window is created.
  std::string start_address = resolve_start_address();

  // start_address is copied into the spec, not moved, because log_start still needs it.
  auto window = app.create_window(main_window_spec(settings, start_address, std::move(user_agent)));
  // The start line is logged before the creation result is checked, so it is written even when
  // window creation fails.
  log_start(app, start_address);
  if (!window) return std::unexpected(window.error());
  // The settings are applied only to a window that was created; a creation error is returned above
  // instead.
  return apply_display_settings(**window, settings);
}

void start_shell() {
  // Reports are set up before the builder exists, so any later failure, including a failed build,
  // is logged.
  set_up_reports();
  std::unique_ptr<host::HostBuilder> builder = host::make_host_builder();
  builder->set_command_handler(handle_page_command);
  builder->set_setup_hook(setup_main_window);
  // Each request to the "tavroasset" scheme is answered from its method and URL, with the app's
  // resource folder as the root.
  builder->register_scheme("tavroasset", [](host::App& app, const host::SchemeRequest& request) {
    return handle_asset_request(request.method, request.url, app.resource_dir());
  });
  auto app = builder->build(shell_static_context());
  // A failed build is fatal: it is logged, printed and ends the process.
  if (!app) fatal("error while running Tavro: " + app.error());
  (*app)->run();
  // Reached only if run() returns.
  std::abort();  // run() ends the process itself
}

}  // namespace tavro
