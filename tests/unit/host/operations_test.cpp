// The host's operations over a backend's facts: every one declared once, the replies the core
// builds from the facts, and "not available" where a backend cannot give what one needs.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "host/common/operations.hpp"
#include "host/common/page_document.hpp"
#include "recording_port.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// A window whose facts are plain fields.
struct FakeWindow final : WindowEngine {
  std::string title_text = "Tavro";
  double scale = 1;
  // Empty makes window.theme "not available".
  std::optional<bool> dark = false;
  // Empty makes window.inner_position "not available"; outer_at works the same way for the outer
  // position.
  std::optional<PixelPoint> inner_at = PixelPoint{10, 40};
  PixelSize inner{1280, 800};
  std::optional<PixelPoint> outer_at = PixelPoint{10, 10};
  PixelSize outer{1280, 830};
  // Empty by default, so window.cursor_position is "not available" unless a test sets it.
  std::optional<PixelPoint> cursor;
  WindowFlags window_flags;
  // current and primary start empty; a test fills them when it needs them.
  std::optional<MonitorFacts> current;
  std::optional<MonitorFacts> primary;
  std::vector<MonitorFacts> all;
  // Counts the toggle_maximize calls so a test can check that the engine was asked each time.
  int maximize_toggles = 0;
  // False makes webview.toggle_devtools "not available".
  bool devtools = true;

  std::string title() const override { return title_text; }
  double scale_factor() const override { return scale; }
  std::optional<bool> dark_theme() const override { return dark; }
  std::optional<PixelPoint> inner_position() const override { return inner_at; }
  PixelSize inner_size() const override { return inner; }
  std::optional<PixelPoint> outer_position() const override { return outer_at; }
  PixelSize outer_size() const override { return outer; }
  std::optional<PixelPoint> cursor_position() const override { return cursor; }
  WindowFlags flags() const override { return window_flags; }
  std::optional<MonitorFacts> current_monitor() const override { return current; }
  std::optional<MonitorFacts> primary_monitor() const override { return primary; }
  std::vector<MonitorFacts> monitors() const override { return all; }
  void toggle_maximize() override { ++maximize_toggles; }
  PixelPoint webview_position() const override { return {0, 30}; }
  PixelSize webview_size() const override { return {1280, 770}; }
  bool toggle_devtools() override { return devtools; }
};

// A document as a backend keeps it, for the operations that need one; `reset` is a navigation.
struct FakeDocument {
  fakes::RecordingPort port;
  // A real PageDocument over a recording port, with "main" as the label in both places.
  PageDocument page{port, "main", "main"};
  // References into page, so tests reach its events and resources directly.
  EventHub& events = page.events;
  ResourceTable& resources = page.resources;

  struct Engine final : HeldDocument {
    // A document engine over this page that gives no menu or tray host.
    explicit Engine(FakeDocument& d) : HeldDocument(d.page, {}) {}
    MenuHost* menus() override { return nullptr; }
    TrayHost* tray() override { return nullptr; }
  };
  Engine engine{*this};

  // Committing a new document stands for a navigation, which drops the page's application
  // listeners.
  void reset() { page.document_committed(); }
};

struct FakeEngine final : HostEngine {
  // These are the values read back by app.name, app.version and app.identifier.
  FakeEngine() {
    static_context.product_name = "Tavro";
    static_context.version = "0.5.0";
    static_context.identifier = "com.fennickworks.tavro";
  }

  StaticContext static_context;
  FakeWindow live;
  // False makes window() null and document() fail with kLoopGone.
  bool window_alive = true;
  std::optional<std::filesystem::path> program_dir;
  std::optional<ProgramFolders> system_folders;
  FakeDocument doc;
  // False makes document() give a null engine, so operations that need a document are "not
  // available".
  bool keeps_documents = true;

  const StaticContext& context() const override { return static_context; }
  std::optional<std::filesystem::path> resource_dir() const override { return program_dir; }
  std::string host_version() const override { return "tavro-fake 1"; }
  std::optional<ProgramFolders> program_folders() const override { return system_folders; }
  std::vector<WindowLabels> windows() const override { return {{"main", "main"}}; }
  WindowEngine* window() override { return window_alive ? &live : nullptr; }
  std::expected<DocumentEngine*, std::string> document() override {
    if (!window_alive) return std::unexpected(std::string(kLoopGone));
    return keeps_documents ? &doc.engine : nullptr;
  }
  std::optional<DirectorySystem> directories() const override { return std::nullopt; }
};

// Arguments default to an empty object for operations that take none.
PageReply run(FakeEngine& engine, std::string_view name, const json& args = json::object()) {
  return run_host_operation(engine, name, PagePayload(args));
}

PageReply reply(std::string_view json_text) {
  // Parsing and dumping again gives nlohmann's compact form, so expected replies can be written
  // with any spacing.
  return JsonText{json::parse(json_text).dump()};
}
PageReply failure(std::string text) {
  return std::unexpected(std::move(text));
}

MonitorFacts monitor(std::string name, int x, int width, double scale) {
  // Every test monitor is 1080 high and sits at y 0; only x, width and scale vary.
  return MonitorFacts{std::move(name), PixelSize{width, 1080}, PixelPoint{x, 0}, scale};
}

TEST(Operations, EachIsDeclaredOnceAndOnlyTheDefaultSetsRun) {
  // The set catches names declared twice. Each name must start with its group and a dot. A runner
  // must be present exactly when the operation is in the default set.
  std::set<std::string_view> names;
  for (const HostOperation& op : host_operations()) {
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_TRUE(op.name.starts_with(std::string(op.group) + ".")) << op.name;
    EXPECT_EQ(op.run != nullptr, op.default_set) << op.name;
    EXPECT_TRUE(is_host_operation(op.name));
  }
  EXPECT_FALSE(is_host_operation("load_settings"));
  // Names are matched with their case.
  EXPECT_FALSE(is_host_operation("window.Title"));
  FakeEngine engine;
  // Declared but outside the default set, so it has no runner and answers "not available".
  EXPECT_EQ(run(engine, "window.set_title", {{"title", "x"}}),
            failure("window.set_title is not available in this shell"));
  // A name never declared gets the same answer as one without a runner.
  EXPECT_EQ(run(engine, "window.nothing"),
            failure("window.nothing is not available in this shell"));
}

struct ReplyCase {
  const char* name;
  json args;
  PageReply expected;
};

TEST(Operations, RepliesFromTheFacts) {
  FakeEngine engine;
  engine.live.window_flags.maximized = true;
  engine.live.window_flags.minimizable = false;
  engine.live.dark = true;
  engine.live.scale = 2;
  engine.live.current = monitor("HDMI-1", 0, 1920, 2);
  engine.live.all = {monitor("HDMI-1", 0, 1920, 2), monitor("DP-2", 1920, 2560, 1.5)};
  // This folder is under neither /usr nor /opt, the case app.bundle_type reports as "unpackaged".
  engine.program_dir = "/home/player/tavro";
  engine.system_folders = ProgramFolders{paths::PathStyle::posix, {"/usr", "/opt"}};
  const std::string hdmi =
      R"({"name":"HDMI-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},"scale_factor":2})";
  const std::string dp =
      R"({"name":"DP-2","size":{"width":2560,"height":1080},"position":{"x":1920,"y":0},"scale_factor":1.5})";
  // For monitor_from_point, HDMI-1 spans x from 0 up to but not including 1920, and DP-2 spans
  // 1920 up to 4480. So 1919.5 lands on HDMI-1, 1920 on DP-2, and both 4480 and -1 land on none.
  const ReplyCase cases[] = {
      {"app.name", json::object(), reply(R"("Tavro")")},
      {"app.version", json::object(), reply(R"("0.5.0")")},
      {"app.identifier", json::object(), reply(R"("com.fennickworks.tavro")")},
      {"app.host_version", json::object(), reply(R"("tavro-fake 1")")},
      {"app.bundle_type", json::object(), reply(R"("unpackaged")")},
      {"app.supports_multiple_windows", json::object(), reply("true")},
      {"window.get_all_windows", json::object(), reply(R"(["main"])")},
      {"window.title", json::object(), reply(R"("Tavro")")},
      {"window.theme", json::object(), reply(R"("dark")")},
      {"window.scale_factor", json::object(), JsonText{"2"}},
      {"window.inner_position", json::object(), reply(R"({"x":10,"y":40})")},
      {"window.inner_size", json::object(), reply(R"({"width":1280,"height":800})")},
      {"window.outer_position", json::object(), reply(R"({"x":10,"y":10})")},
      {"window.outer_size", json::object(), reply(R"({"width":1280,"height":830})")},
      {"window.current_monitor", json::object(), reply(hdmi)},
      {"window.available_monitors", json::object(), reply("[" + hdmi + "," + dp + "]")},
      // No primary named and more than one monitor: none.
      {"window.primary_monitor", json::object(), reply("null")},
      {"window.monitor_from_point", {{"x", 1919.5}, {"y", 0}}, reply(hdmi)},
      {"window.monitor_from_point", {{"x", 1920}, {"y", 1079}}, reply(dp)},
      {"window.monitor_from_point", {{"x", 4480}, {"y", 0}}, reply("null")},
      {"window.monitor_from_point", {{"x", -1}, {"y", 0}}, reply("null")},
      {"window.monitor_from_point",
       {{"y", 0}},
       failure("invalid args `x` for command `window.monitor_from_point`: command "
               "window.monitor_from_point missing required key x")},
      {"window.is_maximized", json::object(), reply("true")},
      {"window.is_minimizable", json::object(), reply("false")},
      {"window.is_fullscreen", json::object(), reply("false")},
      {"window.activity_name", json::object(), reply("null")},
      {"webview.get_all_webviews", json::object(),
       reply(R"([{"label":"main","window_label":"main"}])")},
      {"webview.position", json::object(), reply(R"({"x":0,"y":30})")},
      {"webview.size", json::object(), reply(R"({"width":1280,"height":770})")},
      {"webview.toggle_devtools", json::object(), reply("null")},
      // Facts this engine does not give.
      {"window.cursor_position", json::object(),
       failure("window.cursor_position is not available in this shell")},
      {"path.basename", {{"path", "/a"}}, failure("path.basename is not available in this shell")},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    EXPECT_EQ(run(engine, c.name, c.args), c.expected);
  }
}

TEST(Operations, WhatAnEngineCannotSayIsNotAvailable) {
  FakeEngine engine;
  engine.live.dark.reset();
  engine.live.inner_at.reset();
  engine.live.outer_at.reset();
  engine.live.devtools = false;
  // program_dir and system_folders stay unset here, so app.bundle_type cannot be decided. With no
  // document kept, the listener and event operations cannot run either.
  engine.keeps_documents = false;
  for (const char* name : {"app.bundle_type", "app.register_listener", "app.remove_listener",
                           "event.listen", "window.theme", "window.inner_position",
                           "window.outer_position", "webview.toggle_devtools"}) {
    // Every name gets an event and an id, so the refusal comes from the missing facts and not from
    // a missing argument.
    EXPECT_EQ(run(engine, name, {{"event", "x"}, {"id", 1}}),
              failure(std::string(name) + " is not available in this shell"));
  }
}

// One rule for both systems: installed when the program's folder is in one of the system's
// program folders, by that system's path rules.
TEST(Operations, InstalledMeansUnderTheSystemsProgramFolders) {
  using paths::PathStyle;
  const ProgramFolders posix{PathStyle::posix, {"/usr", "/opt"}};
  const ProgramFolders windows{PathStyle::windows,
                               {"C:\\Program Files", "C:\\Program Files (x86)"}};
  struct Case {
    std::optional<std::filesystem::path> dir;
    std::optional<ProgramFolders> system;
    std::optional<bool> installed;
  };
  // A folder counts when it is one of the program folders or lies inside one, compared by whole
  // path parts: "/usrlocal" is not under "/usr". ".." is resolved before the check, so
  // "/usr/../home/tavro" is outside. Windows paths match in any case and with either slash. An
  // unknown folder or system gives no verdict, while an empty list of program folders gives false.
  const Case cases[] = {
      {"/usr/lib/tavro", posix, true},
      {"/opt/tavro", posix, true},
      {"/usr", posix, true},
      {"/usrlocal/tavro", posix, false},  // a name that only starts alike
      {"/home/player/usr/tavro", posix, false},
      {"/usr/../home/tavro", posix, false},
      {"C:\\Program Files\\Tavro", windows, true},
      {"c:/program files (x86)/Tavro", windows, true},
      {"C:\\Program Files Games\\Tavro", windows, false},
      {"D:\\Games\\Tavro", windows, false},
      {std::nullopt, posix, std::nullopt},
      {"/usr/lib/tavro", std::nullopt, std::nullopt},
      {"/usr/lib/tavro", ProgramFolders{PathStyle::posix, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir ? c.dir->string() : "no folder");
    EXPECT_EQ(runs_installed(c.dir, c.system), c.installed);
  }
}

TEST(Operations, ALoneMonitorIsThePrimary) {
  FakeEngine engine;
  // One monitor and no primary named: that one is answered.
  engine.live.all = {monitor("eDP-1", 0, 1920, 1)};
  EXPECT_EQ(
      run(engine, "window.primary_monitor"),
      reply(
          R"({"name":"eDP-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},"scale_factor":1})"));
  // Once the engine names a primary, it is answered whatever the monitor list holds.
  engine.live.primary = monitor("DP-2", 1920, 2560, 1);
  EXPECT_EQ(json::parse(run(engine, "window.primary_monitor")->text)["name"], "DP-2");
}

TEST(Operations, AGoneWindowAnswersTheLoopText) {
  FakeEngine engine;
  engine.window_alive = false;
  // Everything here needs the window or its document, so each one answers kLoopGone.
  for (const char* name : {"window.title", "window.is_focused", "webview.get_all_webviews",
                           "webview.size", "event.listen", "menu.new"}) {
    EXPECT_EQ(run(engine, name), failure(std::string(kLoopGone))) << name;
  }
  // Facts about the application need no window.
  EXPECT_EQ(run(engine, "app.name"), reply(R"("Tavro")"));
}

TEST(Operations, TogglingTheMaximumAsksTheEngine) {
  FakeEngine engine;
  // Each toggle answers null and reaches the engine; the counter shows both did.
  EXPECT_EQ(run(engine, "window.toggle_maximize"), reply("null"));
  EXPECT_EQ(run(engine, "window.toggle_maximize"), reply("null"));
  EXPECT_EQ(engine.live.maximize_toggles, 2);
}

TEST(Operations, AppListenersComeAndGo) {
  FakeEngine engine;
  // Ids start at 1 and count up across events.
  EXPECT_EQ(run(engine, "app.register_listener", {{"event", "resumed"}}), reply("1"));
  EXPECT_EQ(run(engine, "app.register_listener", {{"event", "paused"}}), reply("2"));
  // Removal needs both the event and the id: id 1 belongs to resumed, and 2.5 does not match id 2.
  EXPECT_EQ(run(engine, "app.remove_listener", {{"event", "paused"}, {"id", 1}}),
            failure("no listener 1 for event paused"));
  EXPECT_EQ(run(engine, "app.remove_listener", {{"event", "paused"}, {"id", 2.5}}),
            failure("no listener 2.5 for event paused"));
  EXPECT_EQ(run(engine, "app.remove_listener", {{"event", "resumed"}, {"id", 1}}), reply("null"));
  // A listener already removed cannot be removed again.
  EXPECT_EQ(run(engine, "app.remove_listener", {{"event", "resumed"}, {"id", 1}}),
            failure("no listener 1 for event resumed"));
}

// The application's listeners are the document's: named like events, bounded like them, and gone
// with the document, so a page cannot leave the next ones "too many listeners".
TEST(Operations, AppListenersBelongToTheirDocument) {
  FakeEngine engine;
  // One byte over the limit; the refusal text shows the limit is 256 and this name has 257 bytes.
  const std::string long_name(kMaxEventNameBytes + 1, 'a');
  const std::pair<json, std::string> refused[] = {
      {{{"event", ""}},
       invalid_args_text("event", "app.register_listener", "an event name cannot be empty")},
      {{{"event", "a b"}},
       invalid_args_text("event", "app.register_listener",
                         "event names may only hold letters, digits and - / : _")},
      {{{"event", long_name}},
       invalid_args_text("event", "app.register_listener",
                         "an event name may be at most 256 bytes long, this one has 257")},
  };
  for (const auto& [args, text] : refused) {
    EXPECT_EQ(run(engine, "app.register_listener", args), failure(text)) << args.dump();
  }
  const std::string at_the_limit(kMaxEventNameBytes, 'a');
  EXPECT_EQ(run(engine, "app.register_listener", {{"event", at_the_limit}}), reply("1"));
  // Starts at 1 because the name at the limit already took one place, so this fills the page to
  // kMaxListeners.
  for (std::size_t i = 1; i < kMaxListeners; ++i) {
    ASSERT_TRUE(run(engine, "app.register_listener", {{"event", "resumed"}}));
  }
  const auto full = failure("too many listeners: a page may have at most 256 at once");
  EXPECT_EQ(run(engine, "app.register_listener", {{"event", "resumed"}}), full);
  // The page's own listeners are counted apart.
  EXPECT_TRUE(run(engine, "event.listen", {{"event", "resumed"}}));
  engine.doc.reset();  // a navigation
  EXPECT_EQ(engine.doc.events.app_listener_count(), 0u);
  // Id 2 went with the navigation.
  EXPECT_EQ(run(engine, "app.remove_listener", {{"event", "resumed"}, {"id", 2}}),
            failure("no listener 2 for event resumed"));
  // Ids keep counting after a navigation and are not reused. 257 follows the 256 ids taken before,
  // so neither the refused call nor event.listen used an id from this count.
  EXPECT_EQ(run(engine, "app.register_listener", {{"event", "resumed"}}), reply("257"));
}

}  // namespace
}  // namespace tavro::host
