#pragma once
// Tray icons the page makes: an icon in the desktop's notification area with a tooltip, a title
// and a menu. The shared handlers check the arguments and keep the state; the host shows it.
//   tray.new {"id"?, "icon"?, "tooltip"?, "title"?, "menu"?, "show_menu_on_left_click"?} → handle
//   tray.get_by_id {"id"} → handle or null
//   tray.remove_by_id {"id"} → true when one was removed, false when none had the id
//   tray.set_icon {"rid", "icon": image handle | null}
//   tray.set_icon_with_as_template {"rid", "icon", "as_template"}   (template: macOS only)
//   tray.set_icon_as_template {"rid", "as_template"}                 (macOS only: no effect)
//   tray.set_menu {"rid", "menu": menu handle | null}
//   tray.set_show_menu_on_left_click {"rid", "show": boolean}
//   tray.set_temp_dir_path {"rid", "path": string | null}  (kept; icons travel over the bus here)
//   tray.set_title / tray.set_tooltip {"rid", "title" / "tooltip": string | null}
//   tray.set_visible {"rid", "visible": boolean}
// All setters reply null. Clicks reach the page as the event "tray":
// {"id", "rid", "type": "click" | "double_click" | "middle_click", "x", "y"}.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/args.hpp"
#include "host/common/images.hpp"
#include "host/common/menus.hpp"
#include "host/common/resources.hpp"

namespace tavro::host {

class TrayHost;

// What tray.new fails with where the desktop shows no tray; one text on every system, so that a
// page tells it apart the same way everywhere.
inline constexpr std::string_view kNoSystemTray =
    "no system tray is running: nothing owns org.kde.StatusNotifierWatcher on the session bus";

struct TrayIcon final : Resource {
  static constexpr std::string_view kKind = "a tray icon";
  std::string_view kind() const override { return kKind; }
  ~TrayIcon() override;

  ResourceId rid = 0;
  std::string id;
  std::shared_ptr<Image> icon;
  std::string tooltip;
  std::string title;
  std::shared_ptr<MenuNode> menu;
  bool visible = true;
  bool show_menu_on_left_click = true;
  std::optional<std::string> temp_dir_path;
  // Its share of the document's handle text: the page's id, tooltip, title and folder.
  std::shared_ptr<const void> text_charge;
  std::uint64_t text_bytes = 0;

  // What shows it; told when the icon changes and when it goes (with its handle).
  std::unique_ptr<class TrayShown> shown;
};

// One icon as the host shows it.
class TrayShown {
 public:
  virtual ~TrayShown() = default;
  virtual void update(const TrayIcon& icon) = 0;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Shows a new icon, or fails (no tray on this desktop) with the text the page gets.
  virtual std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon& icon) = 0;
};

struct TrayContext {
  ResourceTable& table;
  TrayHost& host;
};

// nullopt when the call's command is not one of the group's operations.
std::optional<PageReply> run_tray_operation(const Args& args, TrayContext& context);

}  // namespace tavro::host
