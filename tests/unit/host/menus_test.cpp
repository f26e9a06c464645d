// Menus built through the shared handlers, with a host that records what it was asked to show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/menus.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// ---- accelerators ----------------------------------------------------------------------------

TEST(Accelerators, Parsed) {
  // By these cases the four flags are Ctrl (set by CmdOrCtrl and ctrl alike), Shift, Alt (Option
  // also sets it) and Super. Modifiers match in any case, and a one-letter key comes out in
  // capitals: "ctrl+shift+s" gives key "S". In "Ctrl++" the second plus is the key and is named
  // "Plus".
  const std::pair<const char*, Accelerator> cases[] = {
      {"CmdOrCtrl+Q", {true, false, false, false, "Q"}},
      {"ctrl+shift+s", {true, true, false, false, "S"}},
      {"Alt+F4", {false, false, true, false, "F4"}},
      {"Super+Option+F24", {false, false, true, true, "F24"}},
      {"Shift+PageDown", {false, true, false, false, "PageDown"}},
      {"Ctrl++", {true, false, false, false, "Plus"}},
      {"Ctrl+Plus", {true, false, false, false, "Plus"}},
      {"Esc", {false, false, false, false, "Escape"}},
      {"7", {false, false, false, false, "7"}},
  };
  // parse_accelerator returns an expected value, which compares equal to a plain Accelerator when
  // it holds one.
  for (const auto& [text, keys] : cases) EXPECT_EQ(parse_accelerator(text), keys) << text;
}

TEST(Accelerators, Refused) {
  // Ctrl and Control count as one modifier, hence "twice". Function keys run from F1 to F24. A
  // trailing plus leaves an empty key, and keys of several letters or beyond ASCII are refused.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Hyper+Q", R"(unknown modifier "Hyper" in "Ctrl+Hyper+Q")"},
      {"Ctrl+Control+Q", R"(modifier "Control" twice in "Ctrl+Control+Q")"},
      {"Ctrl+F25", R"(unknown key "F25" in "Ctrl+F25")"},
      {"Ctrl+F0", R"(unknown key "F0" in "Ctrl+F0")"},
      {"Ctrl+", R"(unknown key "" in "Ctrl+")"},
      {"Ctrl+QQ", R"(unknown key "QQ" in "Ctrl+QQ")"},
      {"Ctrl+é", R"(unknown key "é" in "Ctrl+é")"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(parse_accelerator(text), std::unexpected(std::string(error))) << text;
  }
}

// ---- the operations ---------------------------------------------------------------------------

class RecordingHost : public MenuHost {
 public:
  // Each request the menus made of the host, as one string, in order; tests compare the whole
  // list.
  std::vector<std::string> calls;
  std::expected<void, std::string> popup(std::shared_ptr<MenuNode> menu,
                                         std::optional<std::pair<double, double>> at) override {
    // The coordinates are printed through json, so the double 10 reads "10.0". This is how an
    // integer x of 10 in a page call shows up as "10.0".
    calls.push_back("popup " + std::to_string(menu->rid) +
                    (at ? " at " + json(at->first).dump() + "," + json(at->second).dump()
                        : std::string(" at pointer")));
    return {};
  }
  std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode> menu) override {
    // A null menu is a request to remove the menu bar and is recorded as "bar none".
    calls.push_back("bar " + (menu ? std::to_string(menu->rid) : std::string("none")));
    return {};
  }
  void changed(const MenuNode& node, MenuChange what) override {
    // The names are indexed by the numeric value of MenuChange, so this list has to follow that
    // enum's order.
    static constexpr const char* kWhat[] = {"items",   "text",        "enabled",
                                            "checked", "accelerator", "icon"};
    calls.push_back(std::string(kWhat[static_cast<int>(what)]) + " " + std::to_string(node.rid));
  }
  // An active window, and a new input of the player before each pop-up.
  PopupFacts popup_facts() const override {
    // inputs is mutable so this const method can count. Each call gives a new input number (1, 2,
    // …), so no two pop-ups share one.
    return PopupFacts{true, UserInput{++inputs, std::chrono::milliseconds(5)}};
  }
  mutable std::uint64_t inputs = 0;
};

class MenuOps : public ::testing::Test {
 protected:
  // Members are destroyed in the reverse of their declared order, so the table goes before the
  // budget its nodes give back to.
  MenuBudget budget;  // before the table: its nodes give their share back as they go
  ResourceTable table;
  RecordingHost host;
  // Declared after the three members it refers to, so it is built only once they exist.
  MenuContext context{table, host, budget};

  // run_menu_operation gives nothing for a name it does not handle. That case becomes a failure,
  // so a misspelled operation in a test fails instead of passing silently.
  PageReply call(std::string_view name, const json& args) {
    const PagePayload payload = args;
    auto reply = run_menu_operation(Args(payload, name), context);
    if (!reply) return std::unexpected(std::string("not a menu operation"));
    return *reply;
  }
  // Expects success and parses the reply text as JSON; on failure it returns null so the caller's
  // comparison fails too.
  json value(std::string_view name, const json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply) << name << " " << args.dump() << ": " << reply.error();
    return reply ? json::parse(reply->text) : json();
  }
  std::string error(std::string_view name, const json& args) {
    auto reply = call(name, args);
    // Returns "" when the call wrongly succeeded, so the caller's comparison with the expected
    // text fails as well.
    EXPECT_FALSE(reply) << name << " " << args.dump() << " succeeded: " << reply->text;
    return reply ? "" : reply.error();
  }
  // menu.new answers with the handle number of the new node.
  std::uint64_t make(const json& args) { return value("menu.new", args).get<std::uint64_t>(); }
  // Builds the same invalid-arguments text the operations produce, so expected refusals match word
  // for word.
  static std::string arg_error(std::string_view key, std::string_view cmd, std::string_view d) {
    return invalid_args_text(key, cmd, d);
  }
};

TEST_F(MenuOps, BuildReadAndChange) {
  const auto open =
      make({{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
  const auto mute = make({{"kind", "check"}, {"id", "mute"}, {"text", "Mute"}, {"checked", true}});
  const auto sep = make({{"kind", "separator"}});
  const auto quit = make({{"kind", "predefined"}, {"action", "quit"}});
  // Items go in the order given: open, the separator, then quit.
  const auto file = make({{"kind", "submenu"}, {"text", "File"}, {"items", {open, sep, quit}}});
  const auto bar = make({{"kind", "menu"}, {"items", {file}}});
  // bar now holds [file, mute].
  ASSERT_TRUE(call("menu.append", {{"rid", bar}, {"items", {mute}}}));

  // Only direct children are listed, each with rid, kind, id and text; id is "" when none was
  // given, and open, inside file, does not appear.
  EXPECT_EQ(value("menu.items", {{"rid", bar}}),
            json::parse(R"([{"rid":)" + std::to_string(file) +
                        R"(,"kind":"submenu","id":"","text":"File"},{"rid":)" +
                        std::to_string(mute) + R"(,"kind":"check","id":"mute","text":"Mute"}])"));
  // The id is searched through submenus too, and the handle number comes back.
  EXPECT_EQ(value("menu.get", {{"rid", bar}, {"id", "open"}}), open);  // found below a submenu
  EXPECT_EQ(value("menu.get", {{"rid", bar}, {"id", "nothing"}}), nullptr);
  EXPECT_EQ(value("menu.text", {{"rid", quit}}), "Quit");  // a predefined item's own text
  EXPECT_EQ(value("menu.is_checked", {{"rid", mute}}), true);
  ASSERT_TRUE(call("menu.set_checked", {{"rid", mute}, {"checked", false}}));
  EXPECT_EQ(value("menu.is_checked", {{"rid", mute}}), false);
  ASSERT_TRUE(call("menu.set_enabled", {{"rid", open}, {"enabled", false}}));
  EXPECT_EQ(value("menu.is_enabled", {{"rid", open}}), false);
  ASSERT_TRUE(call("menu.set_text", {{"rid", open}, {"text", "Open…"}}));
  EXPECT_EQ(value("menu.text", {{"rid", open}}), "Open…");
  // A null accelerator clears the keys rather than being refused.
  ASSERT_TRUE(call("menu.set_accelerator", {{"rid", open}, {"accelerator", nullptr}}));
  EXPECT_EQ((*table.get<MenuNode>(open))->keys, std::nullopt);

  // Positions: insert before the first, remove by position and by handle.
  const auto help = make({{"kind", "submenu"}, {"text", "Help"}});
  // bar becomes [help, file, mute], so position 2 is mute, and remove_at answers with the removed
  // handle. Removing help then leaves only file.
  ASSERT_TRUE(call("menu.insert", {{"rid", bar}, {"items", {help}}, {"position", 0}}));
  EXPECT_EQ(value("menu.remove_at", {{"rid", bar}, {"position", 2}}), mute);
  ASSERT_TRUE(call("menu.remove", {{"rid", bar}, {"item", help}}));
  EXPECT_EQ(value("menu.items", {{"rid", bar}}).size(), 1u);
  // mute, taken out of bar above, can now go into file.
  ASSERT_TRUE(call("menu.prepend", {{"rid", file}, {"items", {mute}}}));
  EXPECT_EQ(value("menu.items", {{"rid", file}})[0]["rid"], mute);

  // Every change told the host which node changed and how, so that what it shows follows and
  // no more: a text, a mark or a state is that entry alone; entries added or taken out are the
  // structure of the container that holds them.
  auto told = [](std::string what, std::uint64_t rid) { return what + " " + std::to_string(rid); };
  // The menu.new calls, even those given items, told the host nothing. The first entry is the
  // append of mute to bar. The three bar entries after accelerator come from insert, remove_at and
  // remove, and the last comes from the prepend into file.
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            told("items", bar), told("checked", mute), told("enabled", open),
                            told("text", open), told("accelerator", open), told("items", bar),
                            told("items", bar), told("items", bar), told("items", file)}));
}

TEST_F(MenuOps, ShowingMenus) {
  // By the checks below, the default menu has four top entries, the second titled "Edit" with
  // seven entries of its own.
  const auto bar = value("menu.create_default", json::object()).get<std::uint64_t>();
  const auto items = value("menu.items", {{"rid", bar}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1]["text"], "Edit");
  EXPECT_EQ(value("menu.items", {{"rid", items[1]["rid"]}}).size(), 7u);
  // Cleared so that only the showing calls below are compared.
  host.calls.clear();
  ASSERT_TRUE(call("menu.popup", {{"rid", bar}}));
  // The integer x of 10 reaches the host as a double, recorded as "10.0".
  ASSERT_TRUE(call("menu.popup", {{"rid", bar}, {"x", 10}, {"y", 20.5}}));
  ASSERT_TRUE(call("menu.set_as_window_menu", {{"rid", bar}}));
  // A null rid removes the bar: "bar none".
  ASSERT_TRUE(call("menu.set_as_app_menu", {{"rid", nullptr}}));
  // These two operations succeed but, by the expected list, ask nothing of this host.
  ASSERT_TRUE(call("menu.set_as_help_menu_for_nsapp", {{"rid", bar}}));
  ASSERT_TRUE(call("menu.set_as_windows_menu_for_nsapp", {{"rid", bar}}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"popup " + std::to_string(bar) + " at pointer",
                                                  "popup " + std::to_string(bar) + " at 10.0,20.5",
                                                  "bar " + std::to_string(bar), "bar none"}));
  // x without y is refused, and the error is put on y.
  EXPECT_EQ(error("menu.popup", {{"rid", bar}, {"x", 1}}),
            arg_error("y", "menu.popup", "give both x and y, or neither for the pointer"));
}

TEST_F(MenuOps, Refusals) {
  const auto item = make({{"kind", "item"}, {"text", "A"}});
  const auto sep = make({{"kind", "separator"}});
  const auto top = make({{"kind", "menu"}});
  const auto sub = make({{"kind", "submenu"}, {"items", {item}}});
  const auto outer = make({{"kind", "submenu"}, {"items", {sub}}});
  const std::string i = std::to_string(item), s = std::to_string(sep), t = std::to_string(top),
                    u = std::to_string(sub), o = std::to_string(outer);
  // Each case pairs an operation and its arguments with the exact refusal text. Kinds are matched
  // with their case, so "Item" is unknown, and a predefined item needs an action from the listed
  // set. The hold-itself cases refuse both the direct loop (sub into sub) and the indirect one
  // (outer, which holds sub, into sub).
  const std::pair<std::pair<const char*, json>, std::string> cases[] = {
      {{"menu.new", {{"kind", "Item"}}},
       arg_error("kind", "menu.new",
                 R"(unknown kind "Item", expected one of menu, submenu, item, check, icon, )"
                 "separator, predefined")},
      {{"menu.new", {{"kind", "predefined"}}},
       arg_error("action", "menu.new", "command menu.new missing required key action")},
      {{"menu.new", {{"kind", "predefined"}, {"action", "services"}}},
       arg_error("action", "menu.new",
                 R"(unknown action "services", expected one of separator, copy, cut, paste, )"
                 "select_all, undo, redo, minimize, maximize, fullscreen, close_window, quit, "
                 "about")},
      {{"menu.new", {{"kind", "item"}, {"accelerator", "Ctrl+Nope"}}},
       arg_error("accelerator", "menu.new", R"(unknown key "Nope" in "Ctrl+Nope")")},
      {{"menu.new", {{"kind", "icon"}, {"icon", item}}},
       "resource " + i + " is a menu item, not an image"},
      {{"menu.new", {{"kind", "item"}, {"enabled", "yes"}}},
       arg_error("enabled", "menu.new", R"(invalid type: string "yes", expected a boolean)")},
      {{"menu.append", {{"rid", item}, {"items", {sep}}}},
       "resource " + i + " is a menu item, not a menu or submenu"},
      {{"menu.append", {{"rid", top}, {"items", {top}}}},
       "resource " + t + " is a menu, which cannot go inside another; use a submenu"},
      {{"menu.append", {{"rid", sub}, {"items", {outer}}}},
       "resource " + o + " contains resource " + u + ": a menu cannot hold itself"},
      {{"menu.append", {{"rid", sub}, {"items", {sub}}}},
       "resource " + u + " contains resource " + u + ": a menu cannot hold itself"},
      {{"menu.append", {{"rid", top}, {"items", item}}},
       arg_error("items", "menu.append",
                 "invalid type: integer " + i + ", expected a list of handles")},
      {{"menu.append", {{"rid", top}, {"items", {999}}}}, "resource 999 is not open"},
      {{"menu.insert", {{"rid", sub}, {"items", {sep}}, {"position", 2}}},
       arg_error("position", "menu.insert", "position 2 is outside the menu's 1 items")},
      {{"menu.remove_at", {{"rid", top}, {"position", 0}}},
       arg_error("position", "menu.remove_at", "position 0 is outside the menu's 0 items")},
      {{"menu.remove", {{"rid", top}, {"item", item}}}, "resource " + i + " is not in menu " + t},
      {{"menu.text", {{"rid", sep}}},
       "resource " + s + " is a separator, not a menu item with text"},
      {{"menu.is_checked", {{"rid", item}}}, "resource " + i + " is a menu item, not a check item"},
      {{"menu.set_icon", {{"rid", item}, {"icon", nullptr}}},
       "resource " + i + " is a menu item, not an icon item"},
      {{"menu.set_accelerator", {{"rid", item}}},
       arg_error("accelerator", "menu.set_accelerator",
                 "command menu.set_accelerator missing required key accelerator")},
      {{"menu.set_as_window_menu", json::object()},
       arg_error("rid", "menu.set_as_window_menu",
                 "command menu.set_as_window_menu missing required key rid")},
      {{"menu.popup", {{"rid", item}}}, "resource " + i + " is a menu item, not a menu or submenu"},
  };
  for (const auto& [call_, text] : cases) {
    SCOPED_TRACE(std::string(call_.first) + " " + call_.second.dump());
    EXPECT_EQ(error(call_.first, call_.second), text);
  }
  // None of the refused appends to top left an entry behind.
  EXPECT_EQ(value("menu.items", {{"rid", top}}).size(), 0u);  // nothing half-done
}

TEST_F(MenuOps, ClosedHandlesAndMenusKeepTheirItems) {
  const auto item = make({{"kind", "item"}, {"id", "a"}});
  const auto menu = make({{"kind", "menu"}, {"items", {item}}});
  // Closing the item's handle does not take it out of the menu that holds it.
  ASSERT_TRUE(table.close(item));
  EXPECT_EQ(error("menu.text", {{"rid", item}}),
            "resource " + std::to_string(item) + " is not open");
  // The menu still holds the item; it is found, under its old handle number.
  EXPECT_EQ(value("menu.get", {{"rid", menu}, {"id", "a"}}), item);
  // close_all closes the menu's handle as well, so reading it fails the same way.
  table.close_all();
  EXPECT_EQ(error("menu.items", {{"rid", menu}}),
            "resource " + std::to_string(menu) + " is not open");
}

}  // namespace
}  // namespace tavro::host
