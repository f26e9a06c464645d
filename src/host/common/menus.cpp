/*
 * Implements the menu operations on a tree of MenuNode handles kept in the resource table. A
 * container holds shared pointers to its items, and each item keeps weak pointers to every
 * container holding it, so one node may sit in several menus or several times in one. Each node's
 * entries value is added into every container above it; attach and detach keep those counts in
 * step and refuse a change that would push any container past the limit. Nodes are charged to the
 * menu budget when made, and their id and text to the table's text budget. Every change to a
 * container's items or to a node's text, state, accelerator or icon is reported to the context's
 * host.
 */
#include "host/common/menus.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

namespace tavro::host {
namespace {

using nlohmann::json;
using Node = std::shared_ptr<MenuNode>;

PageReply ok(const json& value) {
  return JsonText{value.dump()};
}

// Kind names as the page spells them. new_node searches this table and lists it when a kind is
// unknown, and items() reports names from it.
constexpr std::pair<MenuKind, std::string_view> kKinds[] = {
    {MenuKind::menu, "menu"},
    {MenuKind::submenu, "submenu"},
    {MenuKind::item, "item"},
    {MenuKind::check, "check"},
    {MenuKind::icon, "icon"},
    {MenuKind::separator, "separator"},
    {MenuKind::predefined, "predefined"},
};

struct Predefined {
  PredefinedAction action;
  std::string_view name;
  std::string_view text;
};

// Each predefined action with the name the page uses and the label new nodes get when the page
// gives no text; the separator has no label.
constexpr Predefined kPredefined[] = {
    {PredefinedAction::separator, "separator", ""},
    {PredefinedAction::copy, "copy", "Copy"},
    {PredefinedAction::cut, "cut", "Cut"},
    {PredefinedAction::paste, "paste", "Paste"},
    {PredefinedAction::select_all, "select_all", "Select All"},
    {PredefinedAction::undo, "undo", "Undo"},
    {PredefinedAction::redo, "redo", "Redo"},
    {PredefinedAction::minimize, "minimize", "Minimize"},
    {PredefinedAction::maximize, "maximize", "Maximize"},
    {PredefinedAction::fullscreen, "fullscreen", "Toggle Full Screen"},
    {PredefinedAction::close_window, "close_window", "Close Window"},
    {PredefinedAction::quit, "quit", "Quit"},
    {PredefinedAction::about, "about", "About"},
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps tolower defined for bytes above 127; only ASCII letters are
  // compared afterwards.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string json_quoted(std::string_view s) {
  // The text as a quoted JSON string for error texts; invalid UTF-8 is replaced instead of
  // throwing, so any page input can be shown.
  return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The named keys of an accelerator, by their lower-case spelling.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"enter", "Enter"},
    {"return", "Enter"},
    {"space", "Space"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"plus", "Plus"},
    {"minus", "Minus"},
    {"comma", "Comma"},
    {"period", "Period"},
};

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  // Linear searches of the tables; a value found in none of them gives an empty name.
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  return "";
}

std::string_view predefined_name(PredefinedAction action) {
  for (const auto& p : kPredefined) {
    if (p.action == action) return p.name;
  }
  return "";
}

std::string_view predefined_text(PredefinedAction action) {
  for (const auto& p : kPredefined) {
    if (p.action == action) return p.text;
  }
  return "";
}

std::variant<PredefinedAction, json> activate_menu_item(MenuNode& node) {
  // A predefined item hands its action back for the backend to perform; any other item yields the
  // payload for the page.
  if (node.action) return *node.action;
  json payload{{"id", node.id}, {"rid", node.rid}};
  if (node.type == MenuKind::check) {
    // The check item flips before the payload is built, so the payload carries the new state: an
    // unchecked item reports checked true.
    node.checked = !node.checked;
    payload["checked"] = node.checked;
  }
  return payload;
}

std::string_view MenuNode::kind() const {
  switch (type) {
    case MenuKind::menu:
      return "a menu";
    case MenuKind::submenu:
      return "a submenu";
    case MenuKind::item:
      return "a menu item";
    case MenuKind::check:
      return "a check item";
    case MenuKind::icon:
      return "an icon item";
    case MenuKind::separator:
      return "a separator";
    case MenuKind::predefined:
      return "a predefined item";
  }
  // Reached only for a value outside the enumerators, which then gets the static kKind.
  return kKind;
}

bool MenuNode::contains(const MenuNode* node) const {
  // Depth-first: true when `node` is this node or anywhere below it, which is how items_arg
  // refuses a menu inside itself.
  if (node == this) return true;
  return std::ranges::any_of(items, [&](const Node& n) { return n->contains(node); });
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
  // Pre-order over the descendants, never this node itself: a direct item is tested before its own
  // subtree, and the first match wins when ids repeat.
  for (const Node& n : items) {
    if (n->id == wanted) return n;
    if (auto below = n->find(wanted)) return below;
  }
  return nullptr;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // Splits on '+': "Ctrl+Shift+K" gives Ctrl, Shift and K, and "+" alone gives the key "+".
  // "Ctrl+" leaves an empty key, refused below as unknown.
  while (true) {
    auto plus = text.find('+', at);
    // "Ctrl++" names the plus key: a '+' right after a separator is the key itself.
    if (plus == at && at + 1 == text.size()) plus = std::string_view::npos;
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(at));
      break;
    }
    parts.push_back(text.substr(at, plus - at));
    at = plus + 1;
  }
  const std::string shown = json_quoted(text);
  // Every part but the last is a modifier, compared in lower case. Naming a modifier twice, even
  // under two spellings such as Ctrl and Cmd, is refused.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    bool* flag = nullptr;
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" ||
        m == "cmd" || m == "command") {
      flag = &out.control;  // no Command key here: it is Control
    } else if (m == "shift") {
      flag = &out.shift;
    } else if (m == "alt" || m == "option") {
      flag = &out.alt;
    } else if (m == "super" || m == "meta") {
      flag = &out.super;
    }
    if (flag == nullptr) {
      return std::unexpected("unknown modifier " + json_quoted(parts[i]) + " in " + shown);
    }
    if (*flag) return std::unexpected("modifier " + json_quoted(parts[i]) + " twice in " + shown);
    *flag = true;
  }
  const std::string_view key = parts.back();
  const std::string k = lower(key);
  // A single letter or digit becomes its upper-case form: "k" gives "K".
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) {
    out.key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(k[0]))));
    return out;
  }
  if (k == "+") {
    out.key = "Plus";
    return out;
  }
  // F1 to F24: only digits after the 'f', at most two of them and no leading zero, which also
  // keeps stoi in range. "f0" and "f05" fail the form; "f25" passes it, fails the range and falls
  // through to the named keys.
  if (k.size() >= 2 && k[0] == 'f' && k.find_first_not_of("0123456789", 1) == std::string::npos &&
      k.size() <= 3 && k[1] != '0') {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) {
      out.key = "F" + std::to_string(n);
      return out;
    }
  }
  // Named keys are tried last; several spellings share one name, so "return" and "enter" both give
  // "Enter".
  for (const auto& [name, canonical] : kNamedKeys) {
    if (k == name) {
      out.key = std::string(canonical);
      return out;
    }
  }
  return std::unexpected("unknown key " + json_quoted(key) + " in " + shown);
}

namespace {

// The call's arguments and the menu context, passed together to every operation below.
struct Call {
  const Args& args;
  MenuContext& c;
};

std::expected<Node, std::string> node_arg(const Call& call, std::string_view key) {
  auto rid = call.args.u64(key);
  if (!rid) return std::unexpected(rid.error());
  return call.c.table.get<MenuNode>(*rid);
}

std::expected<Node, std::string> container_arg(const Call& call) {
  auto node = node_arg(call, "rid");
  if (!node) return node;
  // Only menus and submenus may hold items; anything else gets the table's wrong-kind text.
  if (!(*node)->is_container()) {
    return std::unexpected(
        ResourceTable::wrong_kind((*node)->rid, (*node)->kind(), "a menu or submenu"));
  }
  return node;
}

// The handles in `items`, each something that can go inside `into`. Counted as they are read,
// so a long list of one handle fails at the limit, not after a walk of every entry.
std::expected<std::vector<Node>, std::string> items_arg(const Call& call, const Node& into) {
  auto list = call.args.value("items");
  if (!list) return std::unexpected(list.error());
  if (!(*list)->is_array()) {
    return std::unexpected(call.args.mismatch("items", **list, "a list of handles"));
  }
  std::vector<Node> out;
  // Starts from what `into` already holds and adds each entry as it is read, so the same handle
  // listed many times counts each time.
  std::uint64_t entries = into->entries;
  for (const json& each : **list) {
    auto rid = call.args.as_u64("items", each, std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!rid) return std::unexpected(rid.error());
    auto node = call.c.table.get<MenuNode>(*rid);
    if (!node) return std::unexpected(node.error());
    // A top-level menu cannot be nested at all; only submenus go inside containers.
    if ((*node)->type == MenuKind::menu) {
      return std::unexpected("resource " + std::to_string(*rid) +
                             " is a menu, which cannot go inside another; use a submenu");
    }
    entries += (*node)->entries;
    if (auto fits = admit_menu_entries(entries); !fits) return std::unexpected(fits.error());
    // A cycle is refused for every item: an item that is `into`, or holds it at any depth, cannot
    // go inside it.
    if ((*node)->contains(into.get())) {
      return std::unexpected("resource " + std::to_string(*rid) + " contains resource " +
                             std::to_string(into->rid) + ": a menu cannot hold itself");
    }
    out.push_back(std::move(*node));
  }
  return out;
}

// How much each container at or above `node` grows when `node` grows by `delta`: once for each
// way up, so a container that reaches `node` twice grows twice. Every container stays within
// kMaxMenuEntries, which bounds the ways up too.
void collect_growth(MenuNode& node, std::uint64_t delta,
                    std::map<MenuNode*, std::uint64_t>& growth) {
  // Keyed by node, so a container reached by several ways adds up each way's delta: with B in A
  // twice, growing B by 3 grows A by 6. Expired parents are skipped.
  growth[&node] += delta;
  for (const auto& weak : node.parents) {
    if (auto parent = weak.lock()) collect_growth(*parent, delta, growth);
  }
}

// Puts `items` into `into` at `at`, unless a container would then show too many entries.
std::expected<void, std::string> attach(const Node& into, std::size_t at,
                                        const std::vector<Node>& items) {
  std::uint64_t delta = 0;
  for (const Node& n : items) delta += n->entries;
  std::map<MenuNode*, std::uint64_t> growth;
  collect_growth(*into, delta, growth);
  // Every container is tested before any count changes, so a refused attach leaves all counts and
  // lists as they were.
  for (const auto& [node, more] : growth) {
    if (auto fits = admit_menu_entries(node->entries + more); !fits) return fits;
  }
  for (const auto& [node, more] : growth) node->entries += more;
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(),
                     items.end());
  for (const Node& n : items) {
    // Expired parent links are pruned on each attach, then `into` is recorded once per placement;
    // an item listed twice gets `into` as a parent twice.
    std::erase_if(n->parents, [](const std::weak_ptr<MenuNode>& p) { return p.expired(); });
    n->parents.push_back(into);
  }
  return {};
}

// Takes the entry at `at` out of `from`.
void detach(const Node& from, std::size_t at) {
  const Node item = from->items[at];
  std::map<MenuNode*, std::uint64_t> growth;
  // Each ancestor shrinks by the item's entries once per way up, the same amounts that attach
  // added.
  collect_growth(*from, item->entries, growth);
  for (const auto& [node, less] : growth) node->entries -= less;
  from->items.erase(from->items.begin() + static_cast<std::ptrdiff_t>(at));
  // Only one link to `from` is removed, matching the one list entry erased; an item that `from`
  // held twice keeps its other link.
  const auto place = std::ranges::find_if(
      item->parents, [&](const std::weak_ptr<MenuNode>& p) { return p.lock() == from; });
  if (place != item->parents.end()) item->parents.erase(place);
}

// A new node, charged to the document's budget.
Node new_menu_node(MenuContext& c, MenuKind type) {
  auto node = std::make_shared<MenuNode>();
  node->type = type;
  node->charge = c.budget.charge();
  return node;
}

std::expected<std::size_t, std::string> position_arg(const Call& call, std::size_t size,
                                                     bool insert) {
  auto at = call.args.u64("position");
  if (!at) return std::unexpected(at.error());
  // An insert may go at the end, so 0 to size; a removal needs an existing entry, so 0 to size -
  // 1, and never on an empty list. With 3 items, insert accepts 3 and remove_at refuses it.
  const std::size_t limit = insert ? size : (size == 0 ? 0 : size - 1);
  if (*at > limit || (!insert && size == 0)) {
    return std::unexpected(call.args.error("position", "position " + std::to_string(*at) +
                                                           " is outside the menu's " +
                                                           std::to_string(size) + " items"));
  }
  return static_cast<std::size_t>(*at);
}

std::expected<std::shared_ptr<Image>, std::string> icon_arg(const Call& call) {
  const json* v = call.args.optional("icon");
  // An absent icon is a null image, not a failure; a given one must name an open image.
  if (v == nullptr) return nullptr;
  auto rid = call.args.as_u64("icon", *v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!rid) return std::unexpected(rid.error());
  return call.c.table.get<Image>(*rid);
}

std::expected<std::optional<Accelerator>, std::string> accelerator_arg(const Call& call,
                                                                       std::string* text) {
  auto given = call.args.optional_string("accelerator");
  if (!given) return std::unexpected(given.error());
  // No string, or an empty one, clears the stored text and gives no keys.
  if (!*given || (*given)->empty()) {
    text->clear();
    return std::nullopt;
  }
  auto keys = parse_accelerator(**given);
  if (!keys) return std::unexpected(call.args.error("accelerator", keys.error()));
  *text = **given;
  return std::optional<Accelerator>(*keys);
}

// The node's share of the document's text, now `bytes`; admitted by the caller.
void charge_text(MenuContext& c, MenuNode& node, std::uint64_t bytes) {
  // The new charge replaces the node's old one, and text_bytes records the size now charged.
  node.text_charge = c.table.texts().charge(bytes);
  node.text_bytes = bytes;
}

ResourceId add(MenuContext& c, const Node& node) {
  // The handle is kept on the node as well, for error texts and for the payload that
  // activate_menu_item sends.
  node->rid = c.table.add(node);
  return node->rid;
}

PageReply new_node(const Call& call) {
  auto kind_text = call.args.string("kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  const auto kind =
      std::ranges::find(kKinds, *kind_text, &std::pair<MenuKind, std::string_view>::second);
  if (kind == std::end(kKinds)) {
    std::string known;
    for (const auto& k : kKinds) known += (known.empty() ? "" : ", ") + std::string(k.second);
    return std::unexpected(call.args.error(
        "kind", "unknown kind " + json_quoted(*kind_text) + ", expected one of " + known));
  }
  // One node is admitted before any argument is read, so a document at its limit refuses even a
  // well-formed call.
  if (auto room = call.c.budget.admit(1); !room) return std::unexpected(room.error());
  auto node = new_menu_node(call.c, kind->first);
  ArgReader read(call.args);
  node->id = read.get([&] { return bounded_text(call.args, "id"); }).value_or("");
  const auto text = read.get([&] { return bounded_text(call.args, "text"); });
  node->text = text.value_or("");
  const std::uint64_t text_bytes = node->id.size() + node->text.size();
  // id and text together are admitted against the table's text budget; they are charged only
  // further down, once every argument has been read.
  read.get([&] { return admit_handle_text(call.c.table.texts(), text_bytes); });
  node->enabled = read.optional_boolean("enabled").value_or(true);
  node->checked = read.optional_boolean("checked").value_or(false);
  node->keys = read.get([&] { return accelerator_arg(call, &node->accelerator); });
  node->icon = read.get([&] { return icon_arg(call); });
  if (!read) return read.failure();

  // A predefined node also needs a known action; its text becomes the action's label only when the
  // page gave none.
  if (node->type == MenuKind::predefined) {
    auto action = call.args.string("action");
    if (!action) return std::unexpected(action.error());
    const auto p = std::ranges::find(kPredefined, *action, &Predefined::name);
    if (p == std::end(kPredefined)) {
      std::string known;
      for (const auto& each : kPredefined)
        known += (known.empty() ? "" : ", ") + std::string(each.name);
      return std::unexpected(call.args.error(
          "action", "unknown action " + json_quoted(*action) + ", expected one of " + known));
    }
    node->action = p->action;
    if (!text) node->text = std::string(p->text);
  }
  charge_text(call.c, *node, text_bytes);
  // A container may be filled at creation from the same items list menu.append takes; a refusal
  // returns before the node gets a handle.
  if (node->is_container() && call.args.optional("items") != nullptr) {
    ArgReader more(call.args);
    const auto items = more.get([&] { return items_arg(call, node); });
    more.get([&] { return attach(node, 0, items); });
    if (!more) return more.failure();
  }
  return ok(add(call.c, node));
}

// A node of the host's own making; the caller has checked the budget for all of them.
Node make(MenuContext& c, MenuKind type, std::string text, const std::vector<Node>& items = {}) {
  auto node = new_menu_node(c, type);
  node->text = std::move(text);
  (void)attach(node, 0, items);  // a few fixed entries: far below the limit
  add(c, node);
  return node;
}

Node predefined(MenuContext& c, PredefinedAction action) {
  auto node = make(c, MenuKind::predefined, std::string(predefined_text(action)));
  node->action = action;
  return node;
}

// The usual menu bar of a desktop program: File, Edit, View, Window.
PageReply create_default(const Call& call) {
  auto& c = call.c;
  // File, Edit, View, Window, their 12 entries and the menu holding them.
  if (auto room = c.budget.admit(17); !room) return std::unexpected(room.error());
  using P = PredefinedAction;
  auto sub = [&](std::string text, std::initializer_list<P> actions) {
    std::vector<Node> items;
    // Each submenu's predefined items get their handles first, and the submenu is made around
    // them.
    for (P a : actions) items.push_back(predefined(c, a));
    return make(c, MenuKind::submenu, std::move(text), items);
  };
  std::vector<Node> top = {
      sub("File", {P::close_window, P::quit}),
      sub("Edit", {P::undo, P::redo, P::separator, P::cut, P::copy, P::paste, P::select_all}),
      sub("View", {P::fullscreen}),
      sub("Window", {P::minimize, P::maximize}),
  };
  // The bar is made last, and its handle is the one returned; every child already has a handle of
  // its own.
  return ok(make(c, MenuKind::menu, "", top)->rid);
}

template <int Where>  // 0 append, 1 prepend, 2 insert at "position"
PageReply add_items(const Call& call) {
  ArgReader read(call.args);
  const Node menu = read.get([&] { return container_arg(call); });
  const auto items = read.get([&] { return items_arg(call, menu); });
  if (!read) return read.failure();
  auto& list = menu->items;
  // Append goes after the last item, prepend at 0; insert reads its position only once the
  // container and items have been read.
  std::size_t at = Where == 0 ? list.size() : 0;
  if constexpr (Where == 2) {
    at = read.get([&] { return position_arg(call, list.size(), true); });
    if (!read) return read.failure();
  }
  read.get([&] { return attach(menu, at, items); });
  if (!read) return read.failure();
  // The host hears once per call, about the container whose list changed.
  call.c.host.changed(*menu, MenuChange::items);
  return ok(nullptr);
}

PageReply remove(const Call& call) {
  ArgReader read(call.args);
  const Node menu = read.get([&] { return container_arg(call); });
  const Node item = read.get([&] { return node_arg(call, "item"); });
  if (!read) return read.failure();
  auto& list = menu->items;
  // Removes the first occurrence only; the same handle may sit in the list more than once.
  const auto it = std::ranges::find(list, item);
  if (it == list.end()) {
    return std::unexpected("resource " + std::to_string(item->rid) + " is not in menu " +
                           std::to_string(menu->rid));
  }
  detach(menu, static_cast<std::size_t>(it - list.begin()));
  call.c.host.changed(*menu, MenuChange::items);
  return ok(nullptr);
}

PageReply remove_at(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto& list = (*menu)->items;
  auto at = position_arg(call, list.size(), false);
  if (!at) return std::unexpected(at.error());
  // The handle is read before detach erases its entry, and returned so the page knows what it
  // removed.
  const ResourceId removed = list[*at]->rid;
  detach(*menu, *at);
  call.c.host.changed(**menu, MenuChange::items);
  return ok(removed);
}

PageReply get(const Call& call) {
  ArgReader read(call.args);
  const Node menu = read.get([&] { return container_arg(call); });
  const std::string id = read.string("id");
  if (!read) return read.failure();
  // The id is searched below the container at any depth; not finding it is a null reply, not a
  // failure.
  if (auto found = menu->find(id)) return ok(found->rid);
  return ok(nullptr);
}

PageReply items(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  json list = json::array();
  // Only the direct items, each as handle, kind name, id and text.
  for (const Node& n : (*menu)->items) {
    list.push_back(
        json{{"rid", n->rid}, {"kind", menu_kind_name(n->type)}, {"id", n->id}, {"text", n->text}});
  }
  return ok(list);
}

PageReply popup(const Call& call) {
  ArgReader read(call.args);
  const Node menu = read.get([&] { return container_arg(call); });
  const auto x = read.optional_number("x");
  const auto y = read.optional_number("y");
  if (!read) return read.failure();
  // x and y come as a pair or not at all; without them no position is passed to the host.
  if (x.has_value() != y.has_value()) {
    return std::unexpected(call.args.error(x.has_value() ? "y" : "x",
                                           "give both x and y, or neither for the pointer"));
  }
  std::optional<std::pair<double, double>> at;
  if (x) at = std::pair{*x, *y};
  // The popup budget is asked, with facts from the host, before the host is asked to show
  // anything.
  if (auto admitted = call.c.budget.popups().admit(call.c.host.popup_facts()); !admitted) {
    return std::unexpected(admitted.error());
  }
  if (auto shown = call.c.host.popup(menu, at); !shown) return std::unexpected(shown.error());
  return ok(nullptr);
}

PageReply set_menu_bar(const Call& call) {
  Node menu;
  // A handle makes that container the bar; a present but null rid leaves `menu` empty for the
  // host.
  if (call.args.optional("rid") != nullptr) {
    auto given = container_arg(call);
    if (!given) return std::unexpected(given.error());
    menu = *given;
  } else if (auto present = call.args.value("rid"); !present) {
    return std::unexpected(present.error());  // null removes the bar; absent is a mistake
  }
  if (auto set = call.c.host.set_menu_bar(menu); !set) return std::unexpected(set.error());
  return ok(nullptr);
}

// macOS has an application-wide Window and Help menu; elsewhere there is nothing to set.
PageReply macos_only(const Call& call) {
  // The handle is still read and checked, so a bad rid fails the same here as everywhere else.
  auto menu = container_arg(call);
  if (!menu) return std::unexpected(menu.error());
  return ok(nullptr);
}

std::expected<Node, std::string> text_node(const Call& call) {
  auto node = node_arg(call, "rid");
  // Separators are the only kind refused, since every other node carries text.
  if (node && (*node)->type == MenuKind::separator) {
    return std::unexpected(
        ResourceTable::wrong_kind((*node)->rid, (*node)->kind(), "a menu item with text"));
  }
  return node;
}

std::expected<Node, std::string> check_node(const Call& call) {
  auto node = node_arg(call, "rid");
  if (node && (*node)->type != MenuKind::check) {
    return std::unexpected(
        ResourceTable::wrong_kind((*node)->rid, (*node)->kind(), "a check item"));
  }
  return node;
}

PageReply text(const Call& call) {
  auto node = text_node(call);
  if (!node) return std::unexpected(node.error());
  return ok((*node)->text);
}

PageReply set_text(const Call& call) {
  ArgReader read(call.args);
  const Node node = read.get([&] { return text_node(call); });
  // The length is tested before the text is taken; the budget is then asked for id plus new text,
  // with the node's current text_bytes given as what it already holds.
  read.get([&] { return check_text_length(call.args, "text"); });
  auto value = read.string("text");
  read.get([&] {
    return admit_handle_text(call.c.table.texts(), node->id.size() + value.size(),
                             node->text_bytes);
  });
  if (!read) return read.failure();
  node->text = std::move(value);
  charge_text(call.c, *node, node->id.size() + node->text.size());
  call.c.host.changed(*node, MenuChange::text);
  return ok(nullptr);
}

PageReply is_enabled(const Call& call) {
  auto node = node_arg(call, "rid");
  if (!node) return std::unexpected(node.error());
  return ok((*node)->enabled);
}

PageReply set_enabled(const Call& call) {
  ArgReader read(call.args);
  const Node node = read.get([&] { return node_arg(call, "rid"); });
  auto value = read.boolean("enabled");
  if (!read) return read.failure();
  node->enabled = value;
  call.c.host.changed(*node, MenuChange::enabled);
  return ok(nullptr);
}

PageReply is_checked(const Call& call) {
  auto node = check_node(call);
  if (!node) return std::unexpected(node.error());
  return ok((*node)->checked);
}

PageReply set_checked(const Call& call) {
  ArgReader read(call.args);
  const Node node = read.get([&] { return check_node(call); });
  auto value = read.boolean("checked");
  if (!read) return read.failure();
  node->checked = value;
  call.c.host.changed(*node, MenuChange::checked);
  return ok(nullptr);
}

PageReply set_accelerator(const Call& call) {
  ArgReader read(call.args);
  std::string text;
  const Node node = read.get([&] { return text_node(call); });
  read.get([&] { return call.args.value("accelerator"); });  // null removes it; absent is a mistake
  const auto keys = read.get([&] { return accelerator_arg(call, &text); });
  if (!read) return read.failure();
  // Text and keys are replaced together, so a removed accelerator leaves both empty.
  node->accelerator = std::move(text);
  node->keys = keys;
  call.c.host.changed(*node, MenuChange::accelerator);
  return ok(nullptr);
}

PageReply set_icon(const Call& call) {
  auto node = node_arg(call, "rid");
  if (!node) return std::unexpected(node.error());
  if ((*node)->type != MenuKind::icon) {
    return std::unexpected(
        ResourceTable::wrong_kind((*node)->rid, (*node)->kind(), "an icon item"));
  }
  // The icon key must be present; a null icon gives a null image and clears it, while a missing
  // key is refused.
  if (auto present = call.args.value("icon"); !present) return std::unexpected(present.error());
  auto icon = icon_arg(call);
  if (!icon) return std::unexpected(icon.error());
  (*node)->icon = *icon;
  call.c.host.changed(**node, MenuChange::icon);
  return ok(nullptr);
}

struct Op {
  std::string_view name;
  PageReply (*run)(const Call&);
};

// Each command name with its handler; a name may appear once here, and both bar commands share one
// handler.
constexpr Op kOps[] = {
    {"menu.new", new_node},
    {"menu.create_default", create_default},
    {"menu.append", add_items<0>},
    {"menu.prepend", add_items<1>},
    {"menu.insert", add_items<2>},
    {"menu.remove", remove},
    {"menu.remove_at", remove_at},
    {"menu.get", get},
    {"menu.items", items},
    {"menu.popup", popup},
    {"menu.set_as_app_menu", set_menu_bar},  // no application menu here: the window's bar
    {"menu.set_as_window_menu", set_menu_bar},
    {"menu.set_as_windows_menu_for_nsapp", macos_only},
    {"menu.set_as_help_menu_for_nsapp", macos_only},
    {"menu.text", text},
    {"menu.set_text", set_text},
    {"menu.is_enabled", is_enabled},
    {"menu.set_enabled", set_enabled},
    {"menu.is_checked", is_checked},
    {"menu.set_checked", set_checked},
    {"menu.set_accelerator", set_accelerator},
    {"menu.set_icon", set_icon},
};

}  // namespace

std::optional<PageReply> run_menu_operation(const Args& args, MenuContext& context) {
  for (const Op& op : kOps) {
    // The first matching name runs; nullopt hands the command to another group.
    if (op.name == args.command()) return op.run(Call{args, context});
  }
  return std::nullopt;
}

}  // namespace tavro::host
