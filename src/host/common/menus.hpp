#pragma once
// Menus the page builds from handles: a tree of nodes shown by the host as a pop-up or as the
// window's menu bar. Everything but showing them is here, shared by every host.
//
// Kinds: "menu" (a top-level container), "submenu" (a container inside another), "item" (text
// that is activated), "check" (an item with a checkmark), "icon" (an item with an image),
// "separator", "predefined" (an item whose action is the host's: copy, paste, quit, …).
// Activating an item or check item makes the host emit the event "menu" to the page with
// {"id": the item's id, "rid": its handle}; a check item's mark flips first.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/common/args.hpp"
#include "host/common/images.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/resources.hpp"

namespace tavro::host {

enum class MenuKind { menu, submenu, item, check, icon, separator, predefined };

// The host's own actions a predefined item can carry.
enum class PredefinedAction {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
  about,
};

// A key combination in the page's notation ("CmdOrCtrl+Shift+Q"), as modifiers and one key.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // Canonical key: "A".."Z", "0".."9", "F1".."F24", or one of Enter, Space, Tab, Escape,
  // Backspace, Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus, Minus,
  // Comma, Period.
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};
// Modifiers (case-insensitive): Ctrl, Control, CmdOrCtrl, CommandOrControl, Cmd, Command,
// Super, Meta, Shift, Alt, Option; each once, then the key, joined by '+'.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

struct MenuNode final : Resource {
  static constexpr std::string_view kKind = "a menu or menu item";
  std::string_view kind() const override;

  MenuKind type = MenuKind::item;
  ResourceId rid = 0;  // the handle it was made with, reported in its events
  std::string id;      // the page's own name for it
  std::string text;
  bool enabled = true;
  bool checked = false;                          // check items
  std::string accelerator;                       // as the page wrote it; "" for none
  std::optional<Accelerator> keys;               // parsed
  std::shared_ptr<Image> icon;                   // icon items
  std::optional<PredefinedAction> action;        // predefined items
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
  // Only the menu operations change `items`: they keep these two up to date with it.
  // What the node shows: itself and, for a container, every entry below it as often as it
  // appears there.
  std::uint64_t entries = 1;
  std::vector<std::weak_ptr<MenuNode>> parents;  // the containers holding it, once a place
  std::shared_ptr<const void> charge;            // its share of the document's menu budget
  std::shared_ptr<const void> text_charge;       // and of its handles' text: the page's id and text
  std::uint64_t text_bytes = 0;                  // what that charge counts

  bool is_container() const { return type == MenuKind::menu || type == MenuKind::submenu; }
  // True when `node` is this one or somewhere below it.
  bool contains(const MenuNode* node) const;
  // The first node below this one whose id is `id`, depth first.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
};

// What changed in a node, so that a host updates only what shows it: a text, a mark or a state
// is that one entry; `items` (the node's entries) is the structure of every menu holding it.
enum class MenuChange { items, text, enabled, checked, accelerator, icon };

// What the host does with menus; the shared handlers call it after checking the arguments.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Shows `menu` at the pointer, or at `at` (logical pixels from the web view's top left).
  virtual std::expected<void, std::string> popup(std::shared_ptr<MenuNode> menu,
                                                 std::optional<std::pair<double, double>> at) = 0;
  // Makes `menu` the window's menu bar (replacing any), or removes the bar for null.
  virtual std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode> menu) = 0;
  // `node` changed: whatever shows it is brought up to date, and no more.
  virtual void changed(const MenuNode& node, MenuChange what) = 0;
  // Whether the window is active and when the player last gave it input, for PopupGate.
  virtual PopupFacts popup_facts() const = 0;
};

struct MenuContext {
  ResourceTable& table;
  MenuHost& host;
  MenuBudget& budget;
};

// nullopt when the call's command is not one of the group's operations.
std::optional<PageReply> run_menu_operation(const Args& args, MenuContext& context);

// What activating an item means: the host's own action for a predefined item; otherwise the
// payload of the "menu" event, {"id", "rid"} (plus "checked" for a check item, whose mark flips
// first).
std::variant<PredefinedAction, nlohmann::json> activate_menu_item(MenuNode& node);

// A node's kind as the page names it ("menu", "check", …).
std::string_view menu_kind_name(MenuKind kind);
std::string_view predefined_name(PredefinedAction action);
// The text a predefined item shows when the page gives none.
std::string_view predefined_text(PredefinedAction action);

}  // namespace tavro::host
