#include "commands/page_commands.hpp"

#include <string>

#include "host/common/args.hpp"
#include "settings/apply_display_settings.hpp"
#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"

namespace tavro {
namespace {

constexpr std::string_view kSaveSettings = "save_settings";

host::PageReply save_settings(const host::PagePayload& args, host::App& app) {
  const host::Args read(args, kSaveSettings);
  const auto width = read.u32("width");
  if (!width) return std::unexpected(width.error());
  const auto height = read.u32("height");
  if (!height) return std::unexpected(height.error());
  auto mode = read.string("mode");
  if (!mode) return std::unexpected(mode.error());

  // Normalise, write, find the window, apply: the file never disagrees with a successful reply,
  // and a failure after the write leaves the new settings for the next start.
  const DisplaySettings settings =
      normalize_display_settings(DisplaySettings{*width, *height, std::move(*mode)});
  if (auto saved = save_display_settings(settings); !saved) {
    return std::unexpected(saved.error());
  }
  DisplayWindow* window = find_main_window(app);
  if (window == nullptr) return std::unexpected(std::string("missing window"));
  if (auto applied = apply_display_settings(*window, settings); !applied) {
    return std::unexpected(applied.error());
  }
  return host::JsonText{settings_page_form(settings)};
}

using enum host::ArgType;
using host::args;
using host::need;
using host::texts;

constexpr host::OperationContract kCommands[] = {
    {"load_settings", {}, "Settings", "the stored settings", {}},
    {"save_settings",
     args(need("width", whole32), need("height", whole32), need("mode", display_mode)), "Settings",
     "the settings as stored and applied: a mode or size outside the lists gives the defaults",
     texts("<system message> (os error <code>)", "failed to write whole buffer", "unknown path",
           "missing window", "<the host's text for a failed window change>")},
    {"quit_app", {}, "null", "then the window closes and the process exits with status 0", {}},
};

}  // namespace

std::span<const host::OperationContract> command_contracts() {
  return kCommands;
}

std::optional<host::PageReply> handle_page_command(std::string_view name,
                                                   const host::PagePayload& args, host::App& app) {
  // Nothing may escape towards the host (nlohmann, the allocator); a failure becomes the reply.
  try {
    if (name == "load_settings") {
      return host::PageReply(host::JsonText{settings_page_form(load_display_settings())});
    }
    if (name == kSaveSettings) return save_settings(args, app);
  } catch (const std::exception& ex) {
    return host::PageReply(std::unexpected(std::string(ex.what())));
  }
  if (name == "quit_app") {
    // The loop acts on the request only after this call has returned, so the reply still
    // reaches the page. When the loop is already gone there is nobody left to reply to.
    if (!app.request_exit(0)) app.exit_now(0);
    return host::PageReply(host::JsonText{"null"});
  }
  return std::nullopt;
}

}  // namespace tavro
