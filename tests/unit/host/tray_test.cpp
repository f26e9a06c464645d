// Tray icons through the shared handlers, with a host that records what it shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/tray.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// One shared log keeps the order of shows, updates and removals across all icons as a single
// sequence.
struct Log {
  std::vector<std::string> lines;
};

// Logs "show" when constructed and "gone" when destroyed, so the log reveals when the handlers
// create and drop each shown icon.
class RecordingShown : public TrayShown {
 public:
  RecordingShown(Log& log, std::string name) : log_(log), name_(std::move(name)) {
    log_.lines.push_back("show " + name_);
  }
  ~RecordingShown() override { log_.lines.push_back("gone " + name_); }
  // Records only tooltip and visibility. LifeOfAnIcon's log therefore also shows which calls reach
  // update at all; the template and temp-dir calls add no line.
  void update(const TrayIcon& icon) override {
    log_.lines.push_back("update " + name_ + " tooltip=" + icon.tooltip +
                         " visible=" + (icon.visible ? "yes" : "no"));
  }

 private:
  Log& log_;
  std::string name_;
};

class RecordingTray : public TrayHost {
 public:
  explicit RecordingTray(Log& log) : log_(log) {}
  bool running = true;
  // While running is false, show refuses with "no tray", so tests can check that a failed show
  // leaves no resource behind.
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon& icon) override {
    if (!running) return std::unexpected(std::string("no tray"));
    return std::make_unique<RecordingShown>(log_, icon.id);
  }

 private:
  Log& log_;
};

// The members must stay in this order: host is built from log, and context from table and host,
// which are initialised first because they are declared earlier.
class TrayOps : public ::testing::Test {
 protected:
  Log log;
  ResourceTable table;
  RecordingTray host{log};
  TrayContext context{table, host};

  // The outer result is dereferenced without a check, so only operation names the tray handlers
  // answer should be passed here.
  PageReply call(std::string_view name, const json& args) {
    const PagePayload payload = args;
    return *run_tray_operation(Args(payload, name), context);
  }
};

TEST_F(TrayOps, LifeOfAnIcon) {
  auto made = call("tray.new", {{"id", "a"}, {"tooltip", "t"}});
  ASSERT_TRUE(made);
  // The reply text of tray.new is the new icon's resource id, which is reused as a number for rid
  // below.
  const std::string rid = made->text;
  EXPECT_EQ(call("tray.get_by_id", {{"id", "a"}}), JsonText{rid});
  EXPECT_EQ(call("tray.get_by_id", {{"id", "b"}}), JsonText{"null"});
  // A null tooltip empties it. The first logged update reads "tooltip=" even though the icon was
  // made with "t".
  EXPECT_EQ(call("tray.set_tooltip", {{"rid", std::stoi(rid)}, {"tooltip", nullptr}}),
            JsonText{"null"});
  EXPECT_EQ(call("tray.set_visible", {{"rid", std::stoi(rid)}, {"visible", false}}),
            JsonText{"null"});
  // Template images and the temporary folder change nothing that is shown.
  EXPECT_EQ(call("tray.set_icon_as_template", {{"rid", std::stoi(rid)}, {"as_template", true}}),
            JsonText{"null"});
  EXPECT_EQ(call("tray.set_temp_dir_path", {{"rid", std::stoi(rid)}, {"path", "/tmp"}}),
            JsonText{"null"});
  // Removing by id answers true once and false after that, and the handle leaves the table, as the
  // final size of 0 confirms.
  EXPECT_EQ(call("tray.remove_by_id", {{"id", "a"}}), JsonText{"true"});
  EXPECT_EQ(call("tray.remove_by_id", {{"id", "a"}}), JsonText{"false"});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"show a", "update a tooltip= visible=yes",
                                                 "update a tooltip= visible=no", "gone a"}));
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(TrayOps, NoTrayLeavesNoHandle) {
  // With show failing, tray.new must neither keep a handle nor reserve the id "a".
  host.running = false;
  EXPECT_EQ(call("tray.new", {{"id", "a"}}), std::unexpected(std::string("no tray")));
  EXPECT_EQ(table.size(), 0u);
  host.running = true;
  EXPECT_TRUE(call("tray.new", {{"id", "a"}}));  // the id is free again
}

TEST_F(TrayOps, ClosingTheHandleOrTheDocumentTakesTheIconAway) {
  ASSERT_TRUE(call("tray.new", {{"id", "a"}}));
  // An icon without an id is logged under an empty name: "show " and "gone ".
  ASSERT_TRUE(call("tray.new", {}));  // no id: never found by id, still shown
  // In the expected log, the id-less icon made second goes first.
  table.close_all();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"show a", "show ", "gone ", "gone a"}));
}

TEST_F(TrayOps, Refusals) {
  auto image = std::make_shared<Image>();
  // The image is the first resource added, so the refusal texts name it as resource 1. The icon
  // "a" made next is resource 2, which the set_menu cases use.
  const auto image_rid = table.add(image);
  ASSERT_TRUE(call("tray.new", {{"id", "a"}}));
  // Each case pairs an operation and its arguments with the exact refusal text. Missing keys and
  // wrong types are phrased through invalid_args_text.
  const std::pair<std::pair<const char*, json>, std::string> cases[] = {
      {{"tray.new", {{"id", "a"}}}, R"(a tray icon with the id "a" exists already)"},
      {{"tray.new", {{"menu", image_rid}}}, "resource 1 is an image, not a menu or menu item"},
      {{"tray.set_title", {{"rid", image_rid}, {"title", "x"}}},
       "resource 1 is an image, not a tray icon"},
      {{"tray.set_menu", {{"rid", 2}}},
       invalid_args_text("menu", "tray.set_menu",
                         "command tray.set_menu missing required key menu")},
      {{"tray.set_show_menu_on_left_click", {{"rid", 2}, {"show", 1}}},
       invalid_args_text("show", "tray.set_show_menu_on_left_click",
                         "invalid type: integer 1, expected a boolean")},
      {{"tray.set_tooltip", {{"rid", 99}, {"tooltip", "x"}}}, "resource 99 is not open"},
  };
  for (const auto& [c, text] : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second.dump());
    EXPECT_EQ(call(c.first, c.second), std::unexpected(text));
  }
}

}  // namespace
}  // namespace tavro::host
