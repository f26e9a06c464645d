/*
 * Handles the page's tray commands: run_tray_operation finds the command in kOps and runs its
 * handler with the arguments, the resource table and the host. Each handler collects its arguments
 * through an ArgReader and returns the reader's failure before it changes anything. Only after
 * that does it write the icon's fields and, except for the folder, tell the shown icon through
 * changed(). The id, tooltip, title and folder texts count against the table's text budget:
 * admit_text checks a change before it is made and charge_text recharges after. A new icon goes
 * into the table before the host shows it, and a failed show takes it out again.
 */
#include "host/common/tray.hpp"

#include <limits>

#include "host/common/page_limits.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;
using Icon = std::shared_ptr<TrayIcon>;

// Serialises any JSON value (a handle number, null, a boolean) into the text reply the page gets.
PageReply ok(const json& value) {
  return JsonText{value.dump()};
}

// Holds references only, so it lives no longer than the one call it bundles for the handlers.
struct Call {
  const Args& args;
  TrayContext& c;
};

// A handle member of kind T; null or absent → nullptr.
template <class T>
std::expected<std::shared_ptr<T>, std::string> handle_member(const Call& call,
                                                             std::string_view key) {
  const json* v = call.args.optional(key);
  if (v == nullptr) return nullptr;
  // The handle may be any u64; the table lookup then resolves it as a T or fails with the table's
  // error.
  auto rid = call.args.as_u64(key, *v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!rid) return std::unexpected(rid.error());
  return call.c.table.get<T>(*rid);
}

std::expected<std::shared_ptr<MenuNode>, std::string> menu_member(const Call& call) {
  auto menu = handle_member<MenuNode>(call, "menu");
  // A handle to a plain menu item is refused, while nullptr (no menu) passes through unchanged.
  if (menu && *menu && !(*menu)->is_container()) {
    return std::unexpected(
        ResourceTable::wrong_kind((*menu)->rid, (*menu)->kind(), "a menu or submenu"));
  }
  return menu;
}

// For a setter: the member must be present; null clears.
std::expected<void, std::string> present(const Call& call, std::string_view key) {
  // Only presence is checked here, so a setter cannot omit the member; its value is read
  // afterwards.
  auto v = call.args.value(key);
  if (!v) return std::unexpected(v.error());
  return {};
}

std::expected<Icon, std::string> icon_arg(const Call& call) {
  auto rid = call.args.u64("rid");
  if (!rid) return std::unexpected(rid.error());
  return call.c.table.get<TrayIcon>(*rid);
}

std::uint64_t text_bytes(const TrayIcon& icon) {
  // An unset folder counts as 0: id "a", a 10-byte tooltip, a 5-byte title and no folder give 16.
  return icon.id.size() + icon.tooltip.size() + icon.title.size() +
         icon.temp_dir_path.value_or("").size();
}

// Whether the icon's texts fit once `field` (now `old` bytes) holds `now` bytes.
std::expected<void, std::string> admit_text(const Call& call, const TrayIcon& icon, std::size_t old,
                                            std::size_t now) {
  // old is part of the sum, so the subtraction cannot wrap: with 16 bytes, a 5-byte title becoming
  // 20 bytes checks 31, alongside the bytes already charged.
  return admit_handle_text(call.c.table.texts(), text_bytes(icon) - old + now, icon.text_bytes);
}

void charge_text(const Call& call, TrayIcon& icon) {
  icon.text_bytes = text_bytes(icon);
  // text_bytes keeps the charged amount so a later admit_text knows what the icon already holds.
  icon.text_charge = call.c.table.texts().charge(icon.text_bytes);
}

void changed(const Icon& icon) {
  // An icon not yet shown, or taken off by remove_by_id, has no shown and gets no update.
  if (icon->shown) icon->shown->update(*icon);
}

PageReply new_icon(const Call& call) {
  // Each icon costs the host a bus connection: counted before anything is made.
  if (auto room = admit_tray_icon(call.c.table.all<TrayIcon>().size()); !room) {
    return std::unexpected(room.error());
  }
  auto icon = std::make_shared<TrayIcon>();
  ArgReader read(call.args);
  // Each read.get records a failure and keeps reading, so every argument is read before the single
  // check of read.
  icon->id = read.get([&] { return bounded_text(call.args, "id"); }).value_or("");
  icon->icon = read.get([&] { return handle_member<Image>(call, "icon"); });
  icon->tooltip = read.get([&] { return bounded_text(call.args, "tooltip"); }).value_or("");
  icon->title = read.get([&] { return bounded_text(call.args, "title"); }).value_or("");
  // With 0 and 0 this checks the total of the texts just read, before anything is charged.
  read.get([&] { return admit_text(call, *icon, 0, 0); });
  icon->menu = read.get([&] { return menu_member(call); });
  icon->show_menu_on_left_click = read.optional_boolean("show_menu_on_left_click").value_or(true);
  if (!read) return read.failure();
  // Empty ids skip the duplicate check, so any number of icons may have no id; a repeated nonempty
  // id is refused, quoted as JSON with invalid UTF-8 replaced.
  if (!icon->id.empty()) {
    for (const auto& [rid, other] : call.c.table.all<TrayIcon>()) {
      if (other->id == icon->id) {
        return std::unexpected("a tray icon with the id " +
                               json(icon->id).dump(-1, ' ', false, json::error_handler_t::replace) +
                               " exists already");
      }
    }
  }
  charge_text(call, *icon);
  // The icon must be charged and hold its rid before the host shows it.
  icon->rid = call.c.table.add(icon);
  auto shown = call.c.host.show(*icon);
  if (!shown) {
    (void)call.c.table.close(icon->rid);
    return std::unexpected(shown.error());
  }
  icon->shown = std::move(*shown);
  return ok(icon->rid);
}

// Returns the first match; with an empty id this finds the first icon created without one.
std::shared_ptr<TrayIcon> by_id(const Call& call, const std::string& id) {
  for (const auto& [rid, icon] : call.c.table.all<TrayIcon>()) {
    if (icon->id == id) return icon;
  }
  return nullptr;
}

PageReply get_by_id(const Call& call) {
  ArgReader read(call.args);
  const auto id = read.string("id");
  if (!read) return read.failure();
  if (auto icon = by_id(call, id)) return ok(icon->rid);
  return ok(nullptr);
}

PageReply remove_by_id(const Call& call) {
  ArgReader read(call.args);
  const auto id = read.string("id");
  if (!read) return read.failure();
  auto icon = by_id(call, id);
  // No icon with that id is an answer, not a failure.
  if (icon == nullptr) return ok(false);
  icon->shown.reset();  // off the desktop now, whoever still holds the object
  (void)call.c.table.close(icon->rid);
  return ok(true);
}

PageReply set_icon(const Call& call) {
  ArgReader read(call.args);
  const auto icon = read.get([&] { return icon_arg(call); });
  read.get([&] { return present(call, "icon"); });
  auto image = read.get([&] { return handle_member<Image>(call, "icon"); });
  // The same handler serves tray.set_icon_with_as_template, whose as_template must be a boolean
  // but changes nothing.
  if (call.args.command() == "tray.set_icon_with_as_template") read.boolean("as_template");
  if (!read) return read.failure();
  icon->icon = std::move(image);
  changed(icon);
  return ok(nullptr);
}

// Template images are a macOS idea: checked, then nothing to do.
PageReply set_icon_as_template(const Call& call) {
  ArgReader read(call.args);
  // The rid must still name a tray icon, even though nothing is changed.
  read.get([&] { return icon_arg(call); });
  read.boolean("as_template");
  if (!read) return read.failure();
  return ok(nullptr);
}

PageReply set_menu(const Call& call) {
  ArgReader read(call.args);
  const auto icon = read.get([&] { return icon_arg(call); });
  read.get([&] { return present(call, "menu"); });
  auto menu = read.get([&] { return menu_member(call); });
  if (!read) return read.failure();
  icon->menu = std::move(menu);
  changed(icon);
  return ok(nullptr);
}

// One handler per boolean field: Field is the member written, Key the argument read.
template <bool TrayIcon::*Field, const char* Key>
PageReply set_flag(const Call& call) {
  ArgReader read(call.args);
  const auto icon = read.get([&] { return icon_arg(call); });
  const bool value = read.boolean(Key);
  if (!read) return read.failure();
  (*icon).*Field = value;
  changed(icon);
  return ok(nullptr);
}

template <std::string TrayIcon::*Field, const char* Key>
PageReply set_text(const Call& call) {
  ArgReader read(call.args);
  const auto icon = read.get([&] { return icon_arg(call); });
  read.get([&] { return present(call, Key); });
  // A null value clears the text to empty; the budget check uses the field's current size as the
  // old one.
  auto value = read.get([&] { return bounded_text(call.args, Key); }).value_or("");
  read.get([&] { return admit_text(call, *icon, ((*icon).*Field).size(), value.size()); });
  if (!read) return read.failure();
  (*icon).*Field = std::move(value);
  charge_text(call, *icon);
  changed(icon);
  return ok(nullptr);
}

// Unlike the texts, null stays nullopt here; the folder is stored and charged, but the shown icon
// is not updated.
PageReply set_temp_dir_path(const Call& call) {
  ArgReader read(call.args);
  const auto icon = read.get([&] { return icon_arg(call); });
  read.get([&] { return present(call, "path"); });
  auto path = read.get([&] { return bounded_text(call.args, "path"); });
  read.get([&] {
    return admit_text(call, *icon, icon->temp_dir_path.value_or("").size(),
                      path.value_or("").size());
  });
  if (!read) return read.failure();
  icon->temp_dir_path = std::move(path);
  charge_text(call, *icon);
  return ok(nullptr);
}

// Non-type template arguments need named arrays with static storage, not string literals.
constexpr char kShow[] = "show";
constexpr char kVisible[] = "visible";
constexpr char kTitle[] = "title";
constexpr char kTooltip[] = "tooltip";

struct Op {
  std::string_view name;
  PageReply (*run)(const Call&);
};

// Two names share set_icon, which tells them apart by the command.
constexpr Op kOps[] = {
    {"tray.new", new_icon},
    {"tray.get_by_id", get_by_id},
    {"tray.remove_by_id", remove_by_id},
    {"tray.set_icon", set_icon},
    {"tray.set_icon_with_as_template", set_icon},
    {"tray.set_icon_as_template", set_icon_as_template},
    {"tray.set_menu", set_menu},
    {"tray.set_show_menu_on_left_click", set_flag<&TrayIcon::show_menu_on_left_click, kShow>},
    {"tray.set_temp_dir_path", set_temp_dir_path},
    {"tray.set_title", set_text<&TrayIcon::title, kTitle>},
    {"tray.set_tooltip", set_text<&TrayIcon::tooltip, kTooltip>},
    {"tray.set_visible", set_flag<&TrayIcon::visible, kVisible>},
};

}  // namespace

TrayIcon::~TrayIcon() = default;

std::optional<PageReply> run_tray_operation(const Args& args, TrayContext& context) {
  for (const Op& op : kOps) {
    // Command names in kOps are distinct, so the first match is the only one.
    if (op.name == args.command()) return op.run(Call{args, context});
  }
  return std::nullopt;
}

}  // namespace tavro::host
