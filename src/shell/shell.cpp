#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "asset_scheme/asset_scheme.hpp"
#include "commands/access.hpp"
#include "commands/page_commands.hpp"
#include "config/config.hpp"
#include "recovery/recovery.hpp"
#include "settings/apply_display_settings.hpp"
#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#include "shell/command_line.hpp"
#include "shell/start_address.hpp"

namespace tavro {
namespace {

constexpr const char* kMainLabel = "main";

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// "Can the file's metadata be read?" — false when it is absent or the system will not say.
bool can_inspect(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace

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
  resolved_access_table();  // built now, before any window exists
  context.access = check_page_access;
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
  window_spec.inner_width = static_cast<double>(settings.width);
  window_spec.inner_height = static_cast<double>(settings.height);
  window_spec.min_inner_width = 960;
  window_spec.min_inner_height = 600;
  window_spec.decorations = settings.mode == "windowed";
  window_spec.user_agent = std::move(user_agent);
  window_spec.https_scheme_form = true;
  return window_spec;
}

Status setup_main_window(host::App& app) {
  const DisplaySettings settings = load_display_settings();

  if (auto path = settings_file_path(); path && !can_inspect(*path)) {
    (void)save_display_settings(settings);  // first start; a failed write is not fatal
  }

  std::string user_agent = shell_user_agent();
  std::string start_address = resolve_start_address();

  auto window = app.create_window(
      main_window_spec(settings, std::move(start_address), std::move(user_agent)));
  if (!window) return std::unexpected(window.error());
  return apply_display_settings(**window, settings);
}

void start_shell() {
  std::unique_ptr<host::HostBuilder> builder = host::make_host_builder();
  builder->set_command_handler(handle_page_command);
  builder->set_setup_hook(setup_main_window);
  builder->register_scheme("tavroasset", [](host::App& app, const host::SchemeRequest& request) {
    return handle_asset_request(request.method, request.url, app.resource_dir());
  });
  auto app = builder->build(shell_static_context());
  if (!app) fatal("error while running Tavro: " + app.error());
  (*app)->run();
  std::abort();  // run() ends the process itself
}

}  // namespace tavro
