// The page commands' argument decoding: any arguments a page can send get the reply an
// independent reading of the rules gives, and a save stores exactly what the reply says.
//
// Input: one byte picks the command (save_settings mostly; load_settings, quit_app, and a name
// that is not a command) and whether the payload is JSON or raw bytes; the rest is the payload
// (JSON text that does not parse is sent as raw bytes).
//
// Saves go to a settings folder of the fuzzer's own, on /dev/shm when there is one so that the
// file system's flushes cost little.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "commands/page_commands.hpp"
#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#include "support/fake_host.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavro::DisplaySettings;
using tavro::fuzz::check;

const fs::path& config_home() {
  static const fs::path made = [] {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
                              ? shm
                              : fs::temp_directory_path();
    std::string pattern = (base / "tavro-fuzz-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(config_home(), ignored);
    });
    return fs::path(pattern);
  }();
  return made;
}

std::string argument_error(std::string_view key, std::string_view detail) {
  return tavro::host::invalid_args_text(key, "save_settings", detail);
}

// What the reply to save_settings must be: the record stored, or the start of the failure text
// and how it must end.
struct Expected {
  std::optional<DisplaySettings> stored;
  std::string failure_start;
  std::string failure_end;
};

Expected expected_save(const tavro::host::PagePayload& args) {
  const json* object = std::get_if<json>(&args);
  if (object == nullptr) {
    return {std::nullopt,
            argument_error("width",
                           "command save_settings expected a value for key width but "
                           "the IPC call used a bytes payload"),
            ""};
  }
  DisplaySettings record;
  for (const char* key : {"width", "height", "mode"}) {
    if (!object->is_object() || !object->contains(key)) {
      return {std::nullopt,
              argument_error(key, std::string("command save_settings missing required key ") + key),
              ""};
    }
    const json& value = (*object)[key];
    const std::string_view name(key);
    if (name == "mode") {
      if (!value.is_string())
        return {std::nullopt, argument_error(key, "invalid type: "), ", expected a string"};
      record.mode = value.get<std::string>();
      continue;
    }
    if (!value.is_number_integer()) {
      return {std::nullopt, argument_error(key, "invalid type: "), ", expected u32"};
    }
    const bool fits =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            : value.get<std::int64_t>() >= 0 &&
                  value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) return {std::nullopt, argument_error(key, "invalid value: "), ", expected u32"};
    (name == "width" ? record.width : record.height) = static_cast<std::uint32_t>(
        value.is_number_unsigned() ? value.get<std::uint64_t>()
                                   : static_cast<std::uint64_t>(value.get<std::int64_t>()));
  }
  return {tavro::normalize_display_settings(record), "", ""};
}

void check_save(const tavro::host::PagePayload& args) {
  const DisplaySettings before = tavro::load_display_settings();
  tavro::testing::FakeApp app;
  tavro::testing::FakeWindow& window = app.add_window("main");
  const auto reply = tavro::handle_page_command("save_settings", args, app);
  check(reply.has_value(), "save_settings is a command");

  const Expected expected = expected_save(args);
  if (expected.stored) {
    check(reply->has_value(), "well-formed arguments are saved");
    check((*reply)->text == tavro::settings_page_form(*expected.stored),
          "the reply is the normalised record");
    check(tavro::load_display_settings() == *expected.stored, "the file holds the reply");
    check(!window.calls.empty(), "the window is changed");
    return;
  }
  check(!reply->has_value(), "ill-formed arguments are refused");
  const std::string& text = reply->error();
  check(text.starts_with(expected.failure_start) && text.ends_with(expected.failure_end) &&
            text.size() >= expected.failure_start.size() + expected.failure_end.size(),
        "the refusal names the first bad argument");
  check(window.calls.empty(), "a refusal changes nothing on the window");
  check(tavro::load_display_settings() == before, "a refusal changes nothing in the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = tavro::fuzz::as_text(data + 1, size - 1);
  tavro::host::PagePayload args = std::vector<std::uint8_t>(data + 1, data + size);
  if ((data[0] & 0x80) == 0) {
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) args = std::move(parsed);
  }

  switch (data[0] & 0x0F) {
    case 0: {
      tavro::testing::FakeApp app;
      const auto reply = tavro::handle_page_command("load_settings", args, app);
      check(reply && reply->has_value() &&
                (*reply)->text == tavro::settings_page_form(tavro::load_display_settings()),
            "load_settings ignores its arguments");
      return 0;
    }
    case 1: {
      tavro::testing::FakeApp app;
      const auto reply = tavro::handle_page_command("quit_app", args, app);
      check(reply && reply->has_value() && (*reply)->text == "null" &&
                app.calls == std::vector<std::string>{"request_exit 0"},
            "quit_app ignores its arguments");
      return 0;
    }
    case 2: {
      tavro::testing::FakeApp app;
      check(
          !tavro::handle_page_command("Save_Settings", args, app).has_value() && app.calls.empty(),
          "a name that is not a command is not handled");
      return 0;
    }
    default:
      check_save(args);
      return 0;
  }
}
