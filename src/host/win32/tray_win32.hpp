#pragma once
// The Windows backend's TrayHost: each tray icon is a notification-area icon (Shell_NotifyIconW)
// owned by a message-only window of its own, which receives the icon's callback message.
//
// The caller (the document that owns the icons) passes its callbacks:
//   emit_tray_event   sends the "tray" event to the page: {"id","rid","type","x","y"}, type
//                     "click" (left button, when the left button does not open the menu),
//                     "double_click" or "middle_click", x and y the pointer on the screen;
//   menu              what a click in the icon's menu does, as for the window's menus
//                     (emit_menu_event, run_predefined; fit_webview is not used).
// Nothing else is wired: the icons' windows have their own window procedure. The icon's menu
// opens on a right click, and on a left click while show_menu_on_left_click is set.

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/common/tray.hpp"
#include "host/win32/gdi_holders.hpp"
#include "host/win32/menu_win32.hpp"

namespace tavro::host::win32 {

// The callback message the icons' windows receive (NOTIFYICONDATAW::uCallbackMessage).
inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x30;

struct TrayCallbacks {
  std::function<void(const nlohmann::json&)> emit_tray_event;
  MenuCallbacks menu;
};

// What a mouse message on the icon asks for: the menu, an event of that type, or nothing.
struct TrayClick {
  enum { nothing, menu, event } what = nothing;
  std::string_view type;  // the event's type
};
TrayClick tray_click(UINT mouse_message, const TrayIcon& icon);

// The tooltip as the notification area takes it: UTF-16, at most 127 units (the field holds 128
// with its terminator), never ending inside a surrogate pair.
std::wstring tray_tooltip(std::string_view utf8);

// One icon on the desktop; gone (NIM_DELETE) with the object.
class Win32TrayIcon final : public TrayShown {
 public:
  Win32TrayIcon(TrayIcon& icon, TrayCallbacks callbacks, OwnedWindow window);
  ~Win32TrayIcon() override;
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  // Adds the icon (when it is visible); false when the notification area refused it.
  bool add();
  void update(const TrayIcon& icon) override;

  HWND window() const { return window_.get(); }
  bool on_desktop() const { return added_; }
  // Whether the notification area sends the pointer's position with each message.
  bool version4() const { return version4_; }
  // The icon's picture as handed to the notification area now.
  HICON picture() const { return picture_; }
  // The window's callback message: (wparam, lparam) as the notification area sends them.
  void on_callback(WPARAM wparam, LPARAM lparam);

 private:
  NOTIFYICONDATAW data(UINT flags);
  void set_picture();
  void show_menu(POINT at);

  TrayIcon& icon_;
  TrayCallbacks callbacks_;
  OwnedWindow window_;
  OwnedIcon own_picture_;  // made from the page's image; null when the program's icon is used
  HICON picture_ = nullptr;
  bool added_ = false;
  bool version4_ = false;  // the callback carries the pointer's position (NOTIFYICON_VERSION_4)
};

// The icon with its window, not on the desktop yet (add() puts it there); null when the window
// cannot be made.
std::unique_ptr<Win32TrayIcon> make_tray_icon(TrayIcon& icon, TrayCallbacks callbacks);

class Win32TrayHost final : public TrayHost {
 public:
  explicit Win32TrayHost(TrayCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
  // Fails with the core's kNoSystemTray when the notification area does not take the icon.
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon& icon) override;

 private:
  TrayCallbacks callbacks_;
};

std::unique_ptr<TrayHost> make_win32_tray(TrayCallbacks callbacks);

}  // namespace tavro::host::win32
