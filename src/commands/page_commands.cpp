#include "commands/page_commands.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "settings/apply_display_settings.hpp"
#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"

namespace tavro {
namespace {

using nlohmann::json;

constexpr std::string_view kSaveSettings = "save_settings";

std::string argument_error(std::string_view key, std::string_view detail) {
  return host::invalid_args_text(key, kSaveSettings, detail);
}

// How a mismatching value is named in an argument error: its JSON kind and, for scalars, the
// value itself.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean ") + (value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return "integer " + std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return "integer " + std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isnan(number)) return "floating point NaN";
      if (std::isinf(number)) return number > 0 ? "floating point inf" : "floating point -inf";
      return "floating point " + value.dump();
    }
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

// The member's JSON value, or the argument error for a bytes payload or a missing member.
std::expected<const json*, std::string> argument(const host::PagePayload& args,
                                                 std::string_view key) {
  const auto* value = std::get_if<json>(&args);
  if (value == nullptr) {
    return std::unexpected(argument_error(key, "command " + std::string(kSaveSettings) +
                                                   " expected a value for key " + std::string(key) +
                                                   " but the IPC call used a bytes payload"));
  }
  if (value->is_object()) {
    if (const auto it = value->find(key); it != value->end()) return &*it;
  }
  return std::unexpected(argument_error(
      key, "command " + std::string(kSaveSettings) + " missing required key " + std::string(key)));
}

std::expected<std::uint32_t, std::string> u32_argument(const host::PagePayload& args,
                                                       std::string_view key) {
  const auto value = argument(args, key);
  if (!value) return std::unexpected(value.error());
  const json& v = **value;
  // A float is refused even when integral (1280.0, 1.28e3): only integers count as a size.
  if (v.is_number_unsigned()) {
    const auto number = v.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
    return std::unexpected(argument_error(key, "invalid value: " + describe(v) + ", expected u32"));
  }
  if (v.is_number_integer()) {
    // A signed integer is representable as unsigned only when it is not negative.
    const auto number = v.get<std::int64_t>();
    if (number >= 0 && number <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
      return static_cast<std::uint32_t>(number);
    }
    return std::unexpected(argument_error(key, "invalid value: " + describe(v) + ", expected u32"));
  }
  return std::unexpected(argument_error(key, "invalid type: " + describe(v) + ", expected u32"));
}

std::expected<std::string, std::string> string_argument(const host::PagePayload& args,
                                                        std::string_view key) {
  const auto value = argument(args, key);
  if (!value) return std::unexpected(value.error());
  const json& v = **value;
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(
      argument_error(key, "invalid type: " + describe(v) + ", expected a string"));
}

host::PageReply save_settings(const host::PagePayload& args, host::App& app) {
  const auto width = u32_argument(args, "width");
  if (!width) return std::unexpected(width.error());
  const auto height = u32_argument(args, "height");
  if (!height) return std::unexpected(height.error());
  auto mode = string_argument(args, "mode");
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

}  // namespace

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
