// Tray icons through Shell_NotifyIconW. Each icon has a message-only window of its own (one
// icon per window, uID 1), which the notification area tells of clicks with kTrayCallbackMessage.

#include "host/win32/tray_win32.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <utility>

#include "host/win32/utf16.hpp"

namespace tavro::host::win32 {
namespace {

constexpr wchar_t kTrayClass[] = L"TavroTrayIcon";
constexpr UINT kIconId = 1;
constexpr std::size_t kTipUnits = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) - 1;

struct ClickRule {
  UINT message;
  TrayClick (*meaning)(const TrayIcon&);
};

constexpr ClickRule kClicks[] = {
    {WM_LBUTTONUP,
     [](const TrayIcon& icon) {
       return icon.menu != nullptr && icon.show_menu_on_left_click
                  ? TrayClick{TrayClick::menu, {}}
                  : TrayClick{TrayClick::event, "click"};
     }},
    {WM_LBUTTONDBLCLK,
     [](const TrayIcon&) {
       return TrayClick{TrayClick::event, "double_click"};
     }},
    {WM_MBUTTONUP,
     [](const TrayIcon&) {
       return TrayClick{TrayClick::event, "middle_click"};
     }},
    // A right click (or the menu key on the focused icon).
    {WM_CONTEXTMENU,
     [](const TrayIcon& icon) {
       return icon.menu != nullptr ? TrayClick{TrayClick::menu, {}} : TrayClick{};
     }},
};

LRESULT CALLBACK tray_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) {
    if (auto* icon = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      icon->on_callback(wparam, lparam);
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// The program's own icon (resource 32512, as the window's), else the system's default.
HICON program_icon() {
  if (HICON own = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512))) return own;
  return ::LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace

TrayClick tray_click(UINT mouse_message, const TrayIcon& icon) {
  for (const ClickRule& rule : kClicks) {
    if (rule.message == mouse_message) return rule.meaning(icon);
  }
  return {};
}

std::wstring tray_tooltip(std::string_view utf8) {
  std::wstring tip = utf16_of(utf8);
  if (tip.size() > kTipUnits) {
    tip.resize(kTipUnits);
    // A high surrogate whose partner was cut off goes too.
    if (tip.back() >= 0xD800 && tip.back() <= 0xDBFF) tip.pop_back();
  }
  return tip;
}

// ---- one icon ---------------------------------------------------------------------------------

Win32TrayIcon::Win32TrayIcon(TrayIcon& icon, TrayCallbacks callbacks, OwnedWindow window)
    : icon_(icon), callbacks_(std::move(callbacks)), window_(std::move(window)) {
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  set_picture();
}

Win32TrayIcon::~Win32TrayIcon() {
  if (added_) {
    NOTIFYICONDATAW gone = data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &gone);
  }
  ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

NOTIFYICONDATAW Win32TrayIcon::data(UINT flags) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof(d);
  d.hWnd = window_.get();
  d.uID = kIconId;
  d.uFlags = flags;
  d.uCallbackMessage = kTrayCallbackMessage;
  d.hIcon = picture_;
  const std::wstring tip = tray_tooltip(icon_.tooltip);
  tip.copy(d.szTip, tip.size());
  d.szTip[tip.size()] = L'\0';
  return d;
}

void Win32TrayIcon::set_picture() {
  own_picture_ = icon_.icon != nullptr ? icon_of(*icon_.icon) : nullptr;
  picture_ = own_picture_ ? own_picture_.get() : program_icon();
}

bool Win32TrayIcon::add() {
  if (!icon_.visible) return true;  // shown when it becomes visible
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  added_ = ::Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  if (added_) {
    d.uVersion = NOTIFYICON_VERSION_4;
    version4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &d) != FALSE;
  }
  return added_;
}

void Win32TrayIcon::update(const TrayIcon&) {
  set_picture();
  if (!icon_.visible) {
    if (added_) {
      NOTIFYICONDATAW gone = data(0);
      ::Shell_NotifyIconW(NIM_DELETE, &gone);
      added_ = false;
    }
    return;
  }
  if (!added_) {
    add();
    return;
  }
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  ::Shell_NotifyIconW(NIM_MODIFY, &d);
}

void Win32TrayIcon::on_callback(WPARAM wparam, LPARAM lparam) {
  // Version 4: the event in the low word of lparam, the anchor point in wparam. Before it: the
  // mouse message is lparam, and the point is where the pointer was.
  UINT message = static_cast<UINT>(lparam);
  POINT at{};
  if (version4_) {
    message = LOWORD(lparam);
    at = POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  } else {
    const DWORD position = ::GetMessagePos();
    at = POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  }
  const TrayClick click = tray_click(message, icon_);
  if (click.what == TrayClick::menu) {
    show_menu(at);
  } else if (click.what == TrayClick::event && callbacks_.emit_tray_event) {
    const auto emit = callbacks_.emit_tray_event;  // the page's answer may remove the icon
    emit(nlohmann::json{
        {"id", icon_.id}, {"rid", icon_.rid}, {"type", click.type}, {"x", at.x}, {"y", at.y}});
  }
}

void Win32TrayIcon::show_menu(POINT at) {
  if (icon_.menu == nullptr) return;
  const BuiltMenu built = build_menu(*icon_.menu, false, 1);
  if (!built.menu) return;
  HWND owner = window_.get();
  // As documented for notification icons: the owner in front first, so that the menu closes
  // when the player clicks elsewhere, and a message after it, so that it closes at once.
  ::SetForegroundWindow(owner);
  const UINT id = static_cast<UINT>(
      ::TrackPopupMenuEx(built.menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                         at.y, owner, nullptr));
  ::PostMessageW(owner, WM_NULL, 0, 0);
  if (id != 0) activate_built(built, id, callbacks_.menu);
}

// ---- the host ---------------------------------------------------------------------------------

std::unique_ptr<Win32TrayIcon> make_tray_icon(TrayIcon& icon, TrayCallbacks callbacks) {
  OwnedWindow window = message_window(kTrayClass, tray_proc);
  if (!window) return nullptr;
  return std::make_unique<Win32TrayIcon>(icon, std::move(callbacks), std::move(window));
}

std::expected<std::unique_ptr<TrayShown>, std::string> Win32TrayHost::show(TrayIcon& icon) {
  auto shown = make_tray_icon(icon, callbacks_);
  if (!shown) {
    return std::unexpected("cannot create the tray icon's window (os error " +
                           std::to_string(::GetLastError()) + ")");
  }
  if (!shown->add()) return std::unexpected(std::string(kNoSystemTray));
  return std::unique_ptr<TrayShown>(std::move(shown));
}

std::unique_ptr<TrayHost> make_win32_tray(TrayCallbacks callbacks) {
  return std::make_unique<Win32TrayHost>(std::move(callbacks));
}

}  // namespace tavro::host::win32
