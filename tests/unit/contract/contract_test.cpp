// The page's contract against what the shell does: every admitted command and operation has a
// row, no row describes something that is not admitted, and each operation, run through the host
// core over a stand-in engine, reads exactly the arguments its row describes: the described
// arguments give no argument error, a required one left out or any one of the wrong type does.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/access.hpp"
#include "commands/page_commands.hpp"
#include "contract/render.hpp"
#include "host/common/contract.hpp"
#include "host/common/engine.hpp"
#include "host/common/events.hpp"
#include "host/common/images.hpp"
#include "host/common/menus.hpp"
#include "host/common/operations.hpp"
#include "host/common/page_document.hpp"
#include "host/common/tray.hpp"
#include "host/recording_port.hpp"
#include "support/config_home.hpp"
#include "support/fake_host.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

std::vector<std::string> admitted() {
  auto table = AccessTable::build("localhost");
  EXPECT_TRUE(table) << table.error();
  return table->admitted_commands();
}

TEST(Contract, EveryAdmittedNameHasARowAndEveryRowIsAdmitted) {
  const auto names = admitted();
  const auto rows = contract::admitted_contracts(names);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), names.size());
  const std::set<std::string> allowed(names.begin(), names.end());
  for (const OperationContract& row : operation_contracts()) {
    EXPECT_TRUE(allowed.contains(std::string(row.name))) << row.name << " is not admitted";
  }
  for (const OperationContract& row : command_contracts()) {
    EXPECT_TRUE(allowed.contains(std::string(row.name))) << row.name << " is not admitted";
  }
  // An operation the table refuses has no row either way; one it admits has exactly one.
  std::set<std::string_view> described;
  for (const OperationContract& row : operation_contracts()) {
    EXPECT_TRUE(described.insert(row.name).second) << row.name << " twice";
  }
  for (const HostOperation& op : host_operations()) {
    EXPECT_EQ(described.contains(op.name), op.default_set) << op.name;
  }
}

TEST(Contract, ANameWithoutARowStopsTheGenerator) {
  const auto rows = contract::admitted_contracts({"app.name", "window.set_size"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "no contract row for the admitted window.set_size");
}

TEST(Contract, EveryNamedTypeIsDeclaredOnce) {
  std::set<std::string_view> names;
  for (const TypeContract& type : type_contracts()) {
    EXPECT_TRUE(names.insert(type.name).second) << type.name;
    if (type.definition.empty()) {
      EXPECT_NE(contract_union(type.name), "never") << type.name;
    }
  }
  for (std::string_view name : {"MenuKind", "MenuAction", "DirectoryName"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  // The unions come from the core's own lists.
  EXPECT_TRUE(contract_union("MenuKind").starts_with("\"menu\" | \"submenu\""));
  EXPECT_NE(contract_union("MenuAction").find("\"select_all\""), std::string::npos);
  EXPECT_NE(contract_union("DirectoryName").find("\"app_data\""), std::string::npos);
}

// ---- the described arguments against the handlers' reading ------------------------------------

struct QuietMenus final : MenuHost {
  std::expected<void, std::string> popup(std::shared_ptr<MenuNode>,
                                         std::optional<std::pair<double, double>>) override {
    return {};
  }
  std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode>) override { return {}; }
  void changed(const MenuNode&, MenuChange) override {}
  // An active window and a new input before each pop-up: the described call opens one.
  PopupFacts popup_facts() const override {
    return PopupFacts{true, UserInput{++inputs, std::chrono::milliseconds(5)}};
  }
  mutable std::uint64_t inputs = 0;
};

struct QuietTray final : TrayHost {
  struct Shown final : TrayShown {
    void update(const TrayIcon&) override {}
  };
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon&) override {
    return std::make_unique<Shown>();
  }
};

// Every 1 x 1 image the stand-in decoder is given.
std::expected<std::shared_ptr<Image>, std::string> decode_one_pixel(ImageFormat,
                                                                    std::span<const std::uint8_t>,
                                                                    const ImageSizeCheck& check) {
  if (auto fits = check(1, 1); !fits) return std::unexpected(fits.error());
  auto image = std::make_shared<Image>();
  image->width = image->height = 1;
  image->rgba = {1, 2, 3, 4};
  return image;
}

struct DocumentParts {
  fakes::RecordingPort port;
  PageDocument document{port, "main", "main"};
  QuietMenus menu_host;
  QuietTray tray_host;
};

struct StandInDocument final : DocumentParts, HeldDocument {
  StandInDocument() : HeldDocument(document, decode_one_pixel) {}
  MenuHost* menus() override { return &menu_host; }
  TrayHost* tray() override { return &tray_host; }
};

struct StandInWindow final : WindowEngine {
  std::string title() const override { return "Tavro"; }
  double scale_factor() const override { return 1; }
  std::optional<bool> dark_theme() const override { return false; }
  std::optional<PixelPoint> inner_position() const override { return PixelPoint{0, 0}; }
  PixelSize inner_size() const override { return {1280, 800}; }
  std::optional<PixelPoint> outer_position() const override { return PixelPoint{0, 0}; }
  PixelSize outer_size() const override { return {1280, 830}; }
  std::optional<PixelPoint> cursor_position() const override { return PixelPoint{1, 1}; }
  WindowFlags flags() const override { return {}; }
  std::optional<MonitorFacts> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorFacts> primary_monitor() const override { return std::nullopt; }
  std::vector<MonitorFacts> monitors() const override { return {}; }
  void toggle_maximize() override {}
  PixelPoint webview_position() const override { return {0, 0}; }
  PixelSize webview_size() const override { return {1280, 800}; }
  bool toggle_devtools() override { return true; }
};

struct StandInEngine final : HostEngine {
  StaticContext static_context;
  StandInWindow live;
  StandInDocument doc;

  const StaticContext& context() const override { return static_context; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::string host_version() const override { return "tavro-stand-in 1"; }
  std::optional<ProgramFolders> program_folders() const override { return std::nullopt; }
  std::vector<WindowLabels> windows() const override { return {{"main", "main"}}; }
  WindowEngine* window() override { return &live; }
  std::expected<DocumentEngine*, std::string> document() override { return &doc; }
  std::optional<DirectorySystem> directories() const override {
    DirectorySystem system;
    system.env = [](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return "/home/player";
      return std::nullopt;
    };
    system.is_directory = [](const std::string&) { return true; };
    system.read_file = [](const std::string&) { return std::nullopt; };
    system.identifier = "com.fennickworks.tavro";
    return system;
  }
};

// Each attempt runs on an engine of its own, so that the handles, icons and listeners one made
// do not count against the page's limits in the next.
class DescribedArguments : public ::testing::Test {
 protected:
  std::unique_ptr<StandInEngine> engine;
  bool to_commands = false;  // the calls go to the shell's commands, not the host core

  PageReply call(std::string_view name, const PagePayload& payload) {
    PageReply answer = std::unexpected(std::string("no answer"));
    run_host_operation(*engine, name, payload, [&](PageReply r) { answer = std::move(r); });
    return answer;
  }
  std::uint64_t make(std::string_view name, const json& args) {
    const PageReply made = call(name, PagePayload(args));
    EXPECT_TRUE(made) << name << ": " << made.error();
    return made ? std::stoull(made->text) : 0;
  }
  std::uint64_t image() {
    return make("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", "AAAAAA=="}});
  }

  // A valid value of each type; `variant` picks among the menu kinds, so that an argument read
  // only for some kinds (a predefined item's action, a submenu's items) is read once.
  json valid(ArgType type, int variant) {
    switch (type) {
      case ArgType::text:
        return "x";
      case ArgType::whole32:
        return 1;
      case ArgType::whole64:
        return 0;
      case ArgType::number:
        return 1.5;
      case ArgType::flag:
        return true;
      case ArgType::text_list:
        return {"a", "b"};
      case ArgType::json:
        return {{"slot", 2}};
      case ArgType::target:
        return {{"kind", "window"}, {"label", "main"}};
      case ArgType::event_name:
        return "game-saved";
      case ArgType::image:
        return image();
      case ArgType::menu:
        return make("menu.new", {{"kind", "submenu"},
                                 {"text", "Game"},
                                 {"items", {make("menu.new", {{"kind", "item"}})}}});
      case ArgType::menu_item:
      case ArgType::any_node:
        return make("menu.new", {{"kind", "item"}, {"text", "New game"}});
      case ArgType::check_item:
        return make("menu.new", {{"kind", "check"}, {"text", "Sound"}});
      case ArgType::icon_item:
        return make("menu.new", {{"kind", "icon"}, {"text", "Deck"}});
      case ArgType::tray_icon:
        return make("tray.new", json::object());
      case ArgType::handle:
        return image();
      case ArgType::node_list:
        return {make("menu.new", {{"kind", "item"}})};
      case ArgType::menu_kind:
        return variant == 0 ? "predefined" : "submenu";
      case ArgType::menu_action:
        return "copy";
      case ArgType::directory:
        return "home";
      case ArgType::base64:
        return "AAAAAA==";
      case ArgType::accelerator:
        return "CmdOrCtrl+Shift+Q";
      case ArgType::display_mode:
        return "windowed";
    }
    return nullptr;
  }

  // A value no reader of the type takes; nullopt where any value is right.
  static std::optional<json> wrong(ArgType type) {
    switch (type) {
      case ArgType::json:
        return std::nullopt;
      case ArgType::text:
      case ArgType::event_name:
      case ArgType::menu_kind:
      case ArgType::menu_action:
      case ArgType::directory:
      case ArgType::base64:
      case ArgType::accelerator:
      case ArgType::display_mode:
        return json::array({1});
      default:
        return "not a number, list or object";
    }
  }

  // The row's call with every described member, changed by `change`, on a new engine.
  template <class Change>
  PageReply attempt(const OperationContract& row, int variant, Change change) {
    engine = std::make_unique<StandInEngine>();
    json args = json::object();
    for (const ArgContract& arg : row.args.list()) {
      args[std::string(arg.name)] = valid(arg.type, variant);
    }
    change(args);
    if (!to_commands) return call(row.name, PagePayload(args));
    testing::FakeApp app;
    app.add_window("main");
    auto answer = handle_page_command(row.name, PagePayload(args), app);
    return answer ? *answer : std::unexpected(std::string("not a command"));
  }

  static bool argument_error(std::string_view name, std::string_view key, const PageReply& r) {
    const PagePayload none = json::object();
    return !r && r.error().starts_with(Args(none, name).error(key, ""));
  }
  static bool any_argument_error(const PageReply& r) {
    return !r && r.error().starts_with("invalid args `");
  }

  // Everything described gives no argument error; nor do the required members alone, in some
  // call (a predefined item needs its action, a submenu does not); a required member left out
  // and any member of the wrong type are argument errors naming it.
  void check(const OperationContract& row) {
    SCOPED_TRACE(std::string(row.name));
    const auto rows_args = row.args.list();
    const int variants =
        std::ranges::any_of(rows_args,
                            [](const ArgContract& a) { return a.type == ArgType::menu_kind; })
            ? 2
            : 1;
    if (row.bytes) {
      engine = std::make_unique<StandInEngine>();
      const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
      const PageReply answer = call(row.name, PagePayload(png));
      EXPECT_TRUE(answer) << answer.error();
      return;
    }
    bool bare_taken = false;
    std::string bare_failure;
    for (int v = 0; v < variants; ++v) {
      const PageReply all = attempt(row, v, [](json&) {});
      EXPECT_FALSE(any_argument_error(all)) << all.error();
      const PageReply bare = attempt(row, v, [&](json& args) {
        for (const ArgContract& arg : rows_args) {
          if (arg.presence == Presence::optional) args.erase(std::string(arg.name));
        }
      });
      bare_taken = bare_taken || !any_argument_error(bare);
      if (!bare) bare_failure = bare.error();
    }
    EXPECT_TRUE(bare_taken) << "required members only: " << bare_failure;
    for (const ArgContract& arg : rows_args) {
      const std::string key(arg.name);
      if (arg.presence != Presence::optional) {
        for (int v = 0; v < variants; ++v) {
          const PageReply r = attempt(row, v, [&](json& args) { args.erase(key); });
          EXPECT_TRUE(argument_error(row.name, key, r))
              << key << " left out: " << (r ? r->text : r.error());
        }
      }
      const auto bad = wrong(arg.type);
      if (!bad) continue;
      bool refused = false;
      for (int v = 0; v < variants; ++v) {
        const PageReply r = attempt(row, v, [&](json& args) { args[key] = *bad; });
        refused = refused || argument_error(row.name, key, r);
      }
      EXPECT_TRUE(refused) << key << " = " << bad->dump() << " was taken";
    }
  }
};

TEST_F(DescribedArguments, EachOperationReadsWhatItsRowDescribes) {
  for (const OperationContract& row : operation_contracts()) check(row);
}

// The commands run against a stand-in application with its window, the settings file in a
// temporary folder.
TEST_F(DescribedArguments, EachCommandReadsWhatItsRowDescribes) {
  const testing::TempConfigHome home;
  to_commands = true;
  for (const OperationContract& row : command_contracts()) check(row);
}

}  // namespace
}  // namespace tavro::host
