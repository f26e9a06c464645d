// The core's menus as Win32 menus: one HMENU tree per surface, command ids handed out afresh at
// each build and mapped back to the nodes (weakly: a node the page closed does nothing).

#include "host/win32/menu_win32.hpp"

#include <cmath>
#include <string_view>
#include <utility>

#include "host/win32/utf16.hpp"

namespace tavro::host::win32 {
namespace {

// Command ids: the bar's from here, the pop-up's from kPopupIds; below, ids of other controls.
constexpr UINT kBarIds = 0x1000;
constexpr UINT kPopupIds = 0x8000;
constexpr UINT kShowPopup = WM_APP + 1;
constexpr wchar_t kHelperClass[] = L"TavroMenuHelper";

struct NamedKey {
  std::string_view key;  // the canonical name parse_accelerator gives
  UINT virtual_key;
  UINT keypad;  // the same key on the numeric keypad, or 0
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", VK_RETURN, 0},
    {"Space", VK_SPACE, 0},
    {"Tab", VK_TAB, 0},
    {"Escape", VK_ESCAPE, 0},
    {"Backspace", VK_BACK, 0},
    {"Delete", VK_DELETE, 0},
    {"Insert", VK_INSERT, 0},
    {"Home", VK_HOME, 0},
    {"End", VK_END, 0},
    {"PageUp", VK_PRIOR, 0},
    {"PageDown", VK_NEXT, 0},
    {"Up", VK_UP, 0},
    {"Down", VK_DOWN, 0},
    {"Left", VK_LEFT, 0},
    {"Right", VK_RIGHT, 0},
    {"Plus", VK_OEM_PLUS, VK_ADD},
    {"Minus", VK_OEM_MINUS, VK_SUBTRACT},
    {"Comma", VK_OEM_COMMA, 0},
    {"Period", VK_OEM_PERIOD, VK_DECIMAL},
};

// Whether the canonical key `key` is the virtual key `vk`.
bool key_is(std::string_view key, UINT vk) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= '0' && c <= '9')
      return vk == static_cast<UINT>(c) || vk == static_cast<UINT>(VK_NUMPAD0 + (c - '0'));
    return vk == static_cast<UINT>(c);  // 'A'..'Z' are their own virtual keys
  }
  if (key.size() >= 2 && key[0] == 'F' &&
      key.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
    const int n = std::stoi(std::string(key.substr(1)));
    return vk == static_cast<UINT>(VK_F1 + n - 1);
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key)
      return vk == named.virtual_key || (named.keypad != 0 && vk == named.keypad);
  }
  return false;
}

std::wstring accelerator_label(const Accelerator& keys) {
  std::wstring out;
  if (keys.control) out += L"Ctrl+";
  if (keys.shift) out += L"Shift+";
  if (keys.alt) out += L"Alt+";
  if (keys.super) out += L"Win+";
  return out + utf16_of(keys.key);
}

bool is_separator(const MenuNode& node) {
  return node.type == MenuKind::separator || node.action == PredefinedAction::separator;
}

UINT item_state(const MenuNode& node) {
  return (node.enabled ? MFS_ENABLED : MFS_DISABLED) |
         (node.type == MenuKind::check && node.checked ? MFS_CHECKED : MFS_UNCHECKED);
}

class Builder {
 public:
  explicit Builder(UINT first_id) : next_id_(first_id) {}

  OwnedMenu fill(const MenuNode& container, bool menu_bar) {
    OwnedMenu menu(menu_bar ? ::CreateMenu() : ::CreatePopupMenu());
    if (!menu) return nullptr;
    UINT position = 0;
    for (const auto& node : container.items) add(menu.get(), position++, node);
    return menu;
  }

  BuiltMenu built;

 private:
  void add(HMENU menu, UINT position, const std::shared_ptr<MenuNode>& node) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    if (is_separator(*node)) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
      ::InsertMenuItemW(menu, position, TRUE, &info);
      return;
    }
    std::wstring label = item_label(*node);
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE | MIIM_ID;
    info.fType = MFT_STRING;
    info.dwTypeData = label.data();
    info.fState = item_state(*node);
    info.wID = next_id_++;
    built.items.emplace(info.wID, node);
    OwnedMenu sub;
    if (node->is_container()) {
      sub = fill(*node, false);
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = sub.get();
    }
    if (node->type == MenuKind::icon && node->icon != nullptr) {
      if (OwnedBitmap bitmap = dib_of(*node->icon, true)) {
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = bitmap.get();
        built.bitmaps.push_back(std::move(bitmap));
      }
    }
    // The submenu belongs to its parent now; DestroyMenu of the top menu takes it along.
    if (::InsertMenuItemW(menu, position, TRUE, &info)) (void)sub.release();
  }

  UINT next_id_;
};

}  // namespace

std::wstring item_label(const MenuNode& node) {
  std::wstring text;
  // '&' marks the next letter as the item's mnemonic: the page's text is shown as written.
  for (wchar_t c : utf16_of(node.text)) {
    text += c;
    if (c == L'&') text += L'&';
  }
  if (node.keys && !node.is_container()) text += L'\t' + accelerator_label(*node.keys);
  return text;
}

bool update_built(const BuiltMenu& built, const MenuNode& node) {
  bool found = false;
  for (const auto& [id, item] : built.items) {
    if (item.lock().get() != &node) continue;
    std::wstring label = item_label(node);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = label.data();
    info.fState = item_state(node);
    // By command id: the item is found in whichever submenu holds it.
    ::SetMenuItemInfoW(built.menu.get(), id, FALSE, &info);
    found = true;
  }
  return found;
}

BuiltMenu build_menu(const MenuNode& container, bool menu_bar, UINT first_id) {
  Builder builder(first_id);
  OwnedMenu menu = builder.fill(container, menu_bar);
  builder.built.menu = std::move(menu);
  return std::move(builder.built);
}

bool activate_built(const BuiltMenu& built, UINT id, MenuCallbacks callbacks) {
  const auto it = built.items.find(id);
  if (it == built.items.end()) return false;
  const auto node = it->second.lock();
  if (node == nullptr || node->is_container() || !node->enabled) return false;
  auto outcome = activate_menu_item(*node);
  if (node->type == MenuKind::check) {
    // The mark flipped: shown at once, before the callbacks (which may close the window).
    ::CheckMenuItem(built.menu.get(), id,
                    MF_BYCOMMAND | (node->checked ? MF_CHECKED : MF_UNCHECKED));
  }
  if (const auto* action = std::get_if<PredefinedAction>(&outcome)) {
    if (callbacks.run_predefined) callbacks.run_predefined(*action);
  } else if (callbacks.emit_menu_event) {
    callbacks.emit_menu_event(std::get<nlohmann::json>(outcome));
  }
  return true;
}

KeyChord chord_now(UINT virtual_key) {
  const auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
  return KeyChord{virtual_key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU),
                  down(VK_LWIN) || down(VK_RWIN)};
}

bool accelerator_matches(const Accelerator& keys, const KeyChord& chord) {
  return keys.control == chord.control && keys.shift == chord.shift && keys.alt == chord.alt &&
         keys.super == chord.super && key_is(keys.key, chord.virtual_key);
}

std::shared_ptr<MenuNode> find_accelerated(const MenuNode& container, const KeyChord& chord) {
  for (const auto& node : container.items) {
    if (node->is_container()) {
      if (auto below = find_accelerated(*node, chord)) return below;
      continue;
    }
    if (node->enabled && node->keys && accelerator_matches(*node->keys, chord)) return node;
  }
  return nullptr;
}

POINT popup_point(HWND window, std::optional<std::pair<double, double>> at) {
  POINT point{};
  if (!at) {
    ::GetCursorPos(&point);
    return point;
  }
  const UINT dpi = ::GetDpiForWindow(window);
  const double scale =
      static_cast<double>(dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi) / USER_DEFAULT_SCREEN_DPI;
  point.x = static_cast<LONG>(std::lround(at->first * scale));
  point.y = static_cast<LONG>(std::lround(at->second * scale));
  ::ClientToScreen(window, &point);
  return point;
}

// ---- the host ---------------------------------------------------------------------------------

Win32Menus::Win32Menus(HWND window, MenuCallbacks callbacks)
    : window_(window), callbacks_(std::move(callbacks)) {
  helper_ = message_window(kHelperClass, helper_proc);
  if (helper_) ::SetWindowLongPtrW(helper_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Menus::~Win32Menus() {
  // The bar goes with the host; a window that lives on keeps its client area for the web view.
  if (bar_.menu && ::IsWindow(window_) && ::GetMenu(window_) == bar_.menu.get()) {
    ::SetMenu(window_, nullptr);
    if (callbacks_.fit_webview) callbacks_.fit_webview();
  }
}

std::expected<void, std::string> Win32Menus::popup(std::shared_ptr<MenuNode> menu,
                                                   std::optional<std::pair<double, double>> at) {
  if (!::IsWindow(window_)) return std::unexpected(std::string(kLoopGone));
  if (!helper_) return std::unexpected(std::string("cannot show a menu: no window for it"));
  popup_node_ = std::move(menu);
  popup_at_ = popup_point(window_, at);
  ::PostMessageW(helper_.get(), kShowPopup, 0, 0);
  return {};
}

std::expected<void, std::string> Win32Menus::set_menu_bar(std::shared_ptr<MenuNode> menu) {
  if (!::IsWindow(window_)) return std::unexpected(std::string(kLoopGone));
  bar_node_ = std::move(menu);
  show_bar();
  return {};
}

void Win32Menus::changed(const MenuNode& node, MenuChange what) {
  // A pop-up is built when it opens (Win32 cannot change an open one): only the bar follows.
  if (bar_node_ == nullptr || !::IsWindow(window_)) return;
  switch (what) {
    case MenuChange::text:
    case MenuChange::accelerator:
    case MenuChange::enabled:
    case MenuChange::checked:
      // That one entry, in place; a node the bar does not show changes nothing there.
      if (update_built(bar_, node)) ::DrawMenuBar(window_);
      return;
    case MenuChange::items:
    case MenuChange::icon:  // its bitmap lives as long as the built menu
      if (bar_node_->contains(&node)) show_bar();
      return;
  }
}

PopupFacts Win32Menus::popup_facts() const {
  PopupFacts facts;
  facts.active = ::GetForegroundWindow() == window_;
  LASTINPUTINFO last{};
  last.cbSize = sizeof(last);
  if (::GetLastInputInfo(&last)) {
    // Tick counts wrap after 49 days: the difference is right across the wrap.
    const DWORD age = ::GetTickCount() - last.dwTime;
    facts.input = UserInput{last.dwTime, std::chrono::milliseconds(age)};
  }
  return facts;
}

void Win32Menus::show_bar() {
  BuiltMenu next;
  if (bar_node_ != nullptr) next = build_menu(*bar_node_, true, kBarIds);
  const bool had_bar = ::GetMenu(window_) != nullptr;
  const BuiltMenu old = std::exchange(bar_, std::move(next));
  ::SetMenu(window_, shown_bar());  // the old bar is detached here, destroyed on return
  ::DrawMenuBar(window_);
  if (had_bar != (::GetMenu(window_) != nullptr) && callbacks_.fit_webview) {
    callbacks_.fit_webview();
  }
}

HMENU Win32Menus::shown_bar() const {
  const bool fullscreen = callbacks_.fullscreen && callbacks_.fullscreen();
  return fullscreen ? nullptr : bar_.menu.get();
}

void Win32Menus::fit_to_mode() {
  if (!::IsWindow(window_)) return;
  const HMENU wanted = shown_bar();
  if (::GetMenu(window_) == wanted) return;
  ::SetMenu(window_, wanted);
  ::DrawMenuBar(window_);
  if (callbacks_.fit_webview) callbacks_.fit_webview();
}

void Win32Menus::show_popup() {
  auto node = std::move(popup_node_);
  if (node == nullptr || !::IsWindow(window_)) return;
  const BuiltMenu built = build_menu(*node, false, kPopupIds);
  if (!built.menu) return;
  const UINT id = static_cast<UINT>(
      ::TrackPopupMenuEx(built.menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                         popup_at_.x, popup_at_.y, window_, nullptr));
  if (id != 0) activate_built(built, id, callbacks_);
}

bool Win32Menus::on_command(WPARAM wparam) {
  // A menu's command has 0 in the high word (1 is an accelerator table's, else a control's).
  if (HIWORD(wparam) != 0) return false;
  return activate_built(bar_, LOWORD(wparam), callbacks_);
}

bool Win32Menus::on_accelerator(const KeyChord& chord) {
  if (bar_node_ == nullptr) return false;
  const auto node = find_accelerated(*bar_node_, chord);
  if (node == nullptr) return false;
  for (const auto& [id, item] : bar_.items) {
    if (item.lock() == node) return activate_built(bar_, id, callbacks_);
  }
  return false;
}

LRESULT CALLBACK Win32Menus::helper_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kShowPopup) {
    if (auto* self = reinterpret_cast<Win32Menus*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      self->show_popup();
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

std::unique_ptr<Win32Menus> make_win32_menus(HWND window, MenuCallbacks callbacks) {
  return std::make_unique<Win32Menus>(window, std::move(callbacks));
}

}  // namespace tavro::host::win32
