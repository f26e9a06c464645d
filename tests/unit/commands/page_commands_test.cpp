/*
 * Drives `handle_page_command` for the three shell commands against `FakeApp` and `FakeWindow`,
 * with a temporary config home. The fakes record each host and window call as a string, and the
 * tests compare those strings in order. Unknown names are not handled and change nothing.
 * `quit_app` posts exit 0, falling back to an immediate exit. `load_settings` replies with the
 * stored record or the defaults without creating files. `save_settings` decodes width, height and
 * mode, normalises the record and writes the file, then looks up "main" and applies the record,
 * with a test for each point where this can fail.
 */
#include "commands/page_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/display_settings.hpp"
#include "support/config_home.hpp"
#include "support/fake_host.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeApp;
using testing::FakeProcessEnd;
using testing::FakeWindow;
using testing::read_file;
using testing::TempConfigHome;
using testing::write_file;
using Calls = std::vector<std::string>;

// The page form of the default record, 1280x800 windowed, wrapped in a "display" object.
const std::string kDefaultsPage = R"({"display":{"width":1280,"height":800,"mode":"windowed"}})";

// A page payload is either JSON, as built here, or a byte vector, which several tests pass
// directly.
host::PagePayload payload(const std::string& json_text) {
  return json::parse(json_text);
}

// An unhandled name records a test failure and yields an error reply in its place, so the caller's
// comparison fails instead of reading an empty optional.
host::PageReply call(std::string_view name, const host::PagePayload& args, host::App& app) {
  auto reply = handle_page_command(name, args, app);
  if (!reply) ADD_FAILURE() << name << " was not handled";
  return reply.value_or(host::PageReply(std::unexpected(std::string("not handled"))));
}

// ---- dispatch --------------------------------------------------------------------------------

class NotACommand : public ::testing::TestWithParam<std::string> {};

// The arguments form a valid save request, so a name wrongly routed to `save_settings` would leave
// calls or a settings directory behind.
TEST_P(NotACommand, IsNotHandledAndTouchesNothing) {
  TempConfigHome home;
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  const host::PagePayload args = payload(R"({"width":1920,"height":1080,"mode":"fullscreen"})");
  EXPECT_FALSE(handle_page_command(GetParam(), args, app).has_value());
  EXPECT_TRUE(app.journal.empty());
  EXPECT_TRUE(window.calls.empty());
  EXPECT_FALSE(fs::exists(home.app_dir()));
}

// Matching is exact. Case changes, hyphens, missing or extra characters, surrounding spaces and a
// trailing NUL (a 9-character string) are all rejected. Dotted host-command names are not handled
// here either.
INSTANTIATE_TEST_SUITE_P(Table, NotACommand,
                         ::testing::Values("Quit_App", "QUIT_APP", "quit-app", "quitapp",
                                           "quit_app ", " quit_app", std::string("quit_app\0", 9),
                                           "Load_Settings", "load-settings", "SAVE_SETTINGS",
                                           "save-settings", "save_setting", "", "app.version",
                                           "window.set_fullscreen"));

// ---- quit_app --------------------------------------------------------------------------------

class QuitApp : public ::testing::TestWithParam<std::string> {};

// The reply is JSON null and the exit code is 0, whatever the payload. The window is never
// touched.
TEST_P(QuitApp, PostsExitZeroAndRepliesNullWhateverTheArguments) {
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  EXPECT_EQ(call("quit_app", payload(GetParam()), app), host::JsonText{"null"});
  EXPECT_EQ(app.calls, (Calls{"request_exit 0"}));
  EXPECT_TRUE(window.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, QuitApp,
                         ::testing::Values("null", "{}", R"({"code":3,"force":true})", "[1,2]",
                                           R"("bye")"));

TEST(QuitApp, BytesPayloadIsIgnoredToo) {
  FakeApp app;
  EXPECT_EQ(call("quit_app", std::vector<std::uint8_t>{1, 2, 3}, app), host::JsonText{"null"});
  EXPECT_EQ(app.calls, (Calls{"request_exit 0"}));
}

// With `accept_exit` false, posting the exit request fails, so the handler must call `exit_now`
// with 0. The fake throws `FakeProcessEnd` in place of ending the process, which returns control
// to this test.
TEST(QuitApp, LoopAlreadyGoneEndsTheProcessAtOnceWithStatusZero) {
  FakeApp app;
  app.accept_exit = false;
  try {
    handle_page_command("quit_app", json::object(), app);
    FAIL() << "quit_app returned although the exit request could not be posted";
  } catch (const FakeProcessEnd& end) {
    EXPECT_EQ(end.what, "exit_now");
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(app.calls, (Calls{"request_exit 0", "exit_now 0"}));
}

// ---- load_settings ---------------------------------------------------------------------------

TEST(LoadSettingsCommand, NoFileRepliesTheDefaultsAndCreatesNothing) {
  // With no file present, the defaults are replied. The missing app directory afterwards shows
  // that loading creates nothing.
  TempConfigHome home;
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  EXPECT_EQ(call("load_settings", json::object(), app), host::JsonText{kDefaultsPage});
  EXPECT_FALSE(fs::exists(home.app_dir()));
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(app.calls.empty());
}

TEST(LoadSettingsCommand, RepliesTheStoredRecordAndIgnoresArguments) {
  TempConfigHome home;
  // The stored form is an array of [width, height, mode] records. The reply reshapes the first
  // record into the "display" object, and both JSON and byte arguments are ignored.
  write_file(home.settings_path(), "[[2560,1440,\"borderless\"]]");
  FakeApp app;
  EXPECT_EQ(call("load_settings", payload(R"({"width":1,"height":2,"mode":"x"})"), app),
            host::JsonText{R"({"display":{"width":2560,"height":1440,"mode":"borderless"}})"});
  EXPECT_EQ(call("load_settings", std::vector<std::uint8_t>{0xFF}, app),
            host::JsonText{R"({"display":{"width":2560,"height":1440,"mode":"borderless"}})"});
}

TEST(LoadSettingsCommand, MalformedFileRepliesTheDefaultsAndStaysAsItWas) {
  TempConfigHome home;
  // A truncated file falls back to the defaults and is left byte for byte as it was.
  write_file(home.settings_path(), "{\"display\":");
  FakeApp app;
  EXPECT_EQ(call("load_settings", json(nullptr), app), host::JsonText{kDefaultsPage});
  EXPECT_EQ(read_file(home.settings_path()), "{\"display\":");
}

// ---- save_settings: success ------------------------------------------------------------------

struct SaveCase {
  std::string name;
  std::string args;
  DisplaySettings stored;  // what is written, applied and replied
  // The window calls expected, in order, after the record is applied.
  Calls window_calls;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c) {
  return out << c.name;
}

// Applying a non-fullscreen record leaves fullscreen first, then turns the frame on, then sets the
// logical size.
const Calls kDefaultsApplied = {"fullscreen off", "frame on", "size logical 1280x800"};

// Fullscreen turns the frame off before entering fullscreen, then sizes to the nearest monitor's
// physical pixels (2560x1440 from the test's monitor), not the requested 1920x1080. A size or mode
// outside the accepted set resets the whole record to the defaults, so 1366x768 borderless is
// stored as 1280x800 windowed. Key order and unknown members make no difference. 4294967295, the
// largest u32, still decodes before being normalised.
const SaveCase kSaveCases[] = {
    {"Fullscreen1920x1080",
     R"({"width":1920,"height":1080,"mode":"fullscreen"})",
     {1920, 1080, "fullscreen"},
     {"frame off", "fullscreen on", "nearest_monitor", "size physical 2560x1440"}},
    {"Borderless1600x900",
     R"({"mode":"borderless","height":900,"width":1600})",
     {1600, 900, "borderless"},
     {"fullscreen off", "frame off", "size logical 1600x900"}},
    {"RefusedSizeIsNormalised",
     R"({"width":1000,"height":700,"mode":"windowed"})",
     {1280, 800, "windowed"},
     kDefaultsApplied},
    {"Refused1366x768",
     R"({"width":1366,"height":768,"mode":"borderless"})",
     {1280, 800, "windowed"},
     kDefaultsApplied},
    {"Refused1280x1024",
     R"({"width":1280,"height":1024,"mode":"windowed"})",
     {1280, 800, "windowed"},
     kDefaultsApplied},
    {"CapitalModeIsNormalised",
     R"({"width":1920,"height":1080,"mode":"Fullscreen"})",
     {1280, 800, "windowed"},
     kDefaultsApplied},
    {"LargestWidthDecodesThenIsNormalised",
     R"({"width":4294967295,"height":1080,"mode":"windowed"})",
     {1280, 800, "windowed"},
     kDefaultsApplied},
    {"ExtraMembersIgnored",
     R"({"width":1920,"height":1080,"mode":"windowed","Width":5,"depth":[1],"x":null})",
     {1920, 1080, "windowed"},
     {"fullscreen off", "frame on", "size logical 1920x1080"}},
};

class SaveSettingsCommand : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveSettingsCommand, WritesAppliesAndRepliesTheNormalisedRecord) {
  TempConfigHome home;
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  // Fullscreen takes its size from this monitor.
  window.monitor = std::optional<MonitorInfo>(MonitorInfo{2560, 1440});
  const DisplaySettings& stored = GetParam().stored;
  EXPECT_EQ(call("save_settings", payload(GetParam().args), app),
            host::JsonText{settings_page_form(stored)});
  // The written form and the page form of one record differ, so each is checked against its own
  // serialiser.
  EXPECT_EQ(read_file(home.settings_path()), settings_written_form(stored));
  EXPECT_EQ(window.calls, GetParam().window_calls);
  // The file is written before the window is looked up.
  EXPECT_EQ(app.calls, (Calls{"find_window main"}));
}

// Each instance is named after its case, for example
// `Table/SaveSettingsCommand.Borderless1600x900/...`.
INSTANTIATE_TEST_SUITE_P(Table, SaveSettingsCommand, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return info.param.name; });

TEST(SaveSettingsCommand, ArgumentsBuiltInCodeAreAcceptedToo) {
  // The bridge may hand over numbers held as signed integers.
  TempConfigHome home;
  FakeApp app;
  app.add_window("main");
  // nlohmann::json stores int literals as signed integers, whereas parsing non-negative text
  // yields unsigned ones, so decoding must accept both.
  const json args = {{"width", 2560}, {"height", 1440}, {"mode", "windowed"}};
  ASSERT_TRUE(args["width"].is_number_integer());
  EXPECT_EQ(call("save_settings", args, app),
            host::JsonText{R"({"display":{"width":2560,"height":1440,"mode":"windowed"}})"});
}

// ---- save_settings: argument errors ----------------------------------------------------------

struct ArgumentCase {
  std::string name;
  std::string args;
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const ArgumentCase& c) {
  return out << c.name;
}

// The error text for a key absent from the arguments.
std::string missing(const std::string& key) {
  return "invalid args `" + key + "` for command `save_settings`: command save_settings " +
         "missing required key " + key;
}
// The error text for a key that is present but has an unusable value.
std::string mismatch(const std::string& key, const std::string& detail) {
  return "invalid args `" + key + "` for command `save_settings`: " + detail;
}

// Keys are checked in the order width, height, mode, and the first bad one is reported. This is
// why a missing width wins over a bad mode, and a non-object payload reports width as missing. Any
// floating-point number is refused, even an integral one: 1.28e3 is shown as 1280.0, and a value
// above 64 bits parses as a float. Quotes inside a string are escaped in the detail.
const ArgumentCase kArgumentCases[] = {
    {"HeightMissing", R"({"width":1920,"mode":"fullscreen"})", missing("height")},
    {"WidthMissing", R"({"height":1080,"mode":"fullscreen"})", missing("width")},
    {"ModeMissing", R"({"width":1920,"height":1080})", missing("mode")},
    {"WidthAndModeWrongNamesWidth", R"({"Width":1920,"height":1080,"Mode":"fullscreen"})",
     missing("width")},
    {"WidthWrongAndModeWrongTypeNamesWidth", R"({"height":1080,"mode":5})", missing("width")},
    {"EmptyObject", "{}", missing("width")},
    {"NullPayload", "null", missing("width")},
    {"ArrayPayload", R"([1920,1080,"fullscreen"])", missing("width")},
    {"NumberPayload", "1920", missing("width")},
    {"StringPayload", R"("width")", missing("width")},
    {"WidthString", R"({"width":"1920","height":1080,"mode":"fullscreen"})",
     mismatch("width", R"(invalid type: string "1920", expected u32)")},
    {"WidthNegative", R"({"width":-1,"height":1080,"mode":"fullscreen"})",
     mismatch("width", "invalid value: integer -1, expected u32")},
    {"WidthAbove32Bits", R"({"width":4294967296,"height":1080,"mode":"fullscreen"})",
     mismatch("width", "invalid value: integer 4294967296, expected u32")},
    {"WidthFraction", R"({"width":1280.5,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: floating point 1280.5, expected u32")},
    {"WidthIntegralFloat", R"({"width":1280.0,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: floating point 1280.0, expected u32")},
    {"WidthExponent", R"({"width":1.28e3,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: floating point 1280.0, expected u32")},
    {"WidthAbove64Bits", R"({"width":18446744073709551616,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: floating point 1.8446744073709552e+19, expected u32")},
    {"WidthNull", R"({"width":null,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: null, expected u32")},
    {"WidthBoolean", R"({"width":true,"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: boolean true, expected u32")},
    {"WidthArray", R"({"width":[1280],"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: sequence, expected u32")},
    {"WidthObject", R"({"width":{"v":1280},"height":800,"mode":"windowed"})",
     mismatch("width", "invalid type: map, expected u32")},
    {"HeightNegativeAfterGoodWidth", R"({"width":1280,"height":-800,"mode":"windowed"})",
     mismatch("height", "invalid value: integer -800, expected u32")},
    {"HeightStringBeforeBadMode", R"({"width":1280,"height":"800","mode":null})",
     mismatch("height", R"(invalid type: string "800", expected u32)")},
    {"ModeNumber", R"({"width":1280,"height":800,"mode":5})",
     mismatch("mode", "invalid type: integer 5, expected a string")},
    {"ModeNull", R"({"width":1280,"height":800,"mode":null})",
     mismatch("mode", "invalid type: null, expected a string")},
    {"ModeArray", R"({"width":1280,"height":800,"mode":["windowed"]})",
     mismatch("mode", "invalid type: sequence, expected a string")},
    {"ModeBoolean", R"({"width":1280,"height":800,"mode":false})",
     mismatch("mode", "invalid type: boolean false, expected a string")},
    {"ModeFloat", R"({"width":1280,"height":800,"mode":0.5})",
     mismatch("mode", "invalid type: floating point 0.5, expected a string")},
    {"StringWithQuoteIsEscapedInTheDetail", R"({"width":"a\"b","height":800,"mode":"windowed"})",
     mismatch("width", R"(invalid type: string "a\"b", expected u32)")},
};

class SaveSettingsArguments : public ::testing::TestWithParam<ArgumentCase> {};

// A prior file is written first so the test can show that a decoding error leaves it unchanged and
// reaches no host or window call.
TEST_P(SaveSettingsArguments, FailWithTheFirstBadArgumentAndChangeNothing) {
  TempConfigHome home;
  const std::string old = "[[1600,900,\"borderless\"]]";
  write_file(home.settings_path(), old);
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  const host::PageReply reply = call("save_settings", payload(GetParam().args), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), GetParam().error);
  EXPECT_EQ(read_file(home.settings_path()), old);
  EXPECT_TRUE(app.journal.empty());
  EXPECT_TRUE(window.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, SaveSettingsArguments, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return info.param.name; });

// A byte payload has its own message for width, and no settings directory is created.
TEST(SaveSettingsArguments, BytesPayloadNamesWidth) {
  TempConfigHome home;
  FakeApp app;
  app.add_window("main");
  const host::PageReply reply = call("save_settings", std::vector<std::uint8_t>{'{', '}'}, app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "invalid args `width` for command `save_settings`: command save_settings expected a "
            "value for key width but the IPC call used a bytes payload");
  EXPECT_FALSE(fs::exists(home.app_dir()));
}

// ---- save_settings: failures after decoding --------------------------------------------------

const std::string kFullscreenArgs = R"({"width":1920,"height":1080,"mode":"fullscreen"})";
const DisplaySettings kFullscreen{1920, 1080, "fullscreen"};

// A regular file named "plain" makes the config path impossible to create, which gives ENOTDIR
// (20). Only the OS text is replied. The empty journal shows that the write fails before any
// window lookup.
TEST(SaveSettingsFailures, SettingsDirectoryCannotBeCreated) {
  TempConfigHome home;
  write_file(home.root() / "plain", "x");
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", (home.root() / "plain" / "conf").string());
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  const host::PageReply reply = call("save_settings", payload(kFullscreenArgs), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(app.journal.empty());  // the window is not even looked up
  EXPECT_TRUE(window.calls.empty());
}

// An existing directory at the settings path gives EISDIR (21), and that directory stays in place.
TEST(SaveSettingsFailures, SettingsFileIsADirectory) {
  TempConfigHome home;
  fs::create_directories(home.settings_path());
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  const host::PageReply reply = call("save_settings", payload(kFullscreenArgs), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(fs::is_directory(home.settings_path()));
}

// With both `XDG_CONFIG_HOME` and `HOME` unset, no settings path can be formed.
TEST(SaveSettingsFailures, UnknownPath) {
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv home("HOME", std::nullopt);
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  const host::PageReply reply = call("save_settings", payload(kFullscreenArgs), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "unknown path");
  EXPECT_TRUE(window.calls.empty());
}

// The file is written before the window lookup fails, so the new record stays on disk. The window
// with the other label is never touched.
TEST(SaveSettingsFailures, NoMainWindowRepliesMissingWindowWithTheFileWritten) {
  TempConfigHome home;
  FakeApp app;
  FakeWindow& other = app.add_window("other");
  const host::PageReply reply = call("save_settings", payload(kFullscreenArgs), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "missing window");
  EXPECT_EQ(read_file(home.settings_path()), settings_written_form(kFullscreen));
  EXPECT_TRUE(other.calls.empty());
}

// `fail_at` counts window calls from 1, so 2 fails "fullscreen on". The failing call is still
// logged. The earlier "frame off" is not undone, and the file keeps the new record.
TEST(SaveSettingsFailures, ApplyFailureTextIsPassedThroughWithTheFileWritten) {
  TempConfigHome home;
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  window.fail_at = 2;  // entering fullscreen
  const host::PageReply reply = call("save_settings", payload(kFullscreenArgs), app);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "runtime error: failed to send message to the webview");
  EXPECT_EQ(read_file(home.settings_path()), settings_written_form(kFullscreen));
  EXPECT_EQ(window.calls, (Calls{"frame off", "fullscreen on"}));
  EXPECT_FALSE(window.decorations);  // the first step stays in effect
}

// A first-step failure (`fail_at` 1) leaves no state behind. With `fail_at` back at 0, meaning no
// failure, the same app saves successfully and `load_settings` returns the saved record.
TEST(SaveSettingsFailures, ALaterCallIsUnaffectedByAnEarlierFailure) {
  TempConfigHome home;
  FakeApp app;
  FakeWindow& window = app.add_window("main");
  window.fail_at = 1;
  ASSERT_FALSE(call("save_settings", payload(kFullscreenArgs), app).has_value());
  window.fail_at = 0;
  window.calls.clear();
  EXPECT_EQ(call("save_settings", payload(kFullscreenArgs), app),
            host::JsonText{settings_page_form(kFullscreen)});
  EXPECT_EQ(call("load_settings", json::object(), app),
            host::JsonText{settings_page_form(kFullscreen)});
}

}  // namespace
}  // namespace tavro
