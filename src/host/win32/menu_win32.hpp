#pragma once
// The Windows backend's MenuHost: the core's menu nodes as real Win32 menus. The window's menu
// bar is an HMENU set with SetMenu; pop-ups are shown with TrackPopupMenuEx on a later turn of
// the loop (the call that asked for one answers at once, as on Linux).
//
// The caller (the document that owns the menus) passes the top-level window and three callbacks:
//   emit_menu_event   sends the "menu" event to the page with the payload given;
//   run_predefined    does a predefined item's action (copy, quit, …) in the shell;
//   fit_webview       puts the web view over the client area again (the bar took or gave back
//                     room; the window keeps its outer size).
// It routes to the host WM_COMMAND from the window procedure (on_command) and the engine's
// accelerator keys (on_accelerator, or connect_menu_accelerators in menu_accelerators.hpp), and
// destroys the host before the window.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/common/engine.hpp"
#include "host/common/menus.hpp"
#include "host/win32/gdi_holders.hpp"

namespace tavro::host::win32 {

struct MenuCallbacks {
  std::function<void(const nlohmann::json&)> emit_menu_event;
  std::function<void(PredefinedAction)> run_predefined;
  std::function<void()> fit_webview;
  // Whether the window is fullscreen now; a fullscreen window shows no menu bar. Unset: never.
  std::function<bool()> fullscreen;
};

// A container's nodes as one Win32 menu, with the command ids it gave its items (from `first_id`
// up) and the bitmaps of its icon items, which live as long as the menu.
struct BuiltMenu {
  OwnedMenu menu;
  std::map<UINT, std::weak_ptr<MenuNode>> items;
  std::vector<OwnedBitmap> bitmaps;
};
BuiltMenu build_menu(const MenuNode& container, bool menu_bar, UINT first_id);

// What the item `id` of `built` does when chosen: the core's activation, then its action or its
// event through `callbacks` (a copy: an action may close the window and its host with it).
// False when `id` names no item there, or a disabled one.
bool activate_built(const BuiltMenu& built, UINT id, MenuCallbacks callbacks);

// The text an item shows: its own ('&' kept as written), then a tab and its accelerator.
std::wstring item_label(const MenuNode& node);

// Brings the entries of `node` in `built` up to date with its text, accelerator, mark and state,
// in place; false when it shows none there.
bool update_built(const BuiltMenu& built, const MenuNode& node);

// A key as the engine reports it, with the modifiers held.
struct KeyChord {
  UINT virtual_key = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};
// The modifiers held now (GetKeyState), with `virtual_key`.
KeyChord chord_now(UINT virtual_key);
// Whether `keys` (as parse_accelerator read the page's text) is that chord.
bool accelerator_matches(const Accelerator& keys, const KeyChord& chord);
// The first enabled item below `container` whose accelerator is the chord, depth first.
std::shared_ptr<MenuNode> find_accelerated(const MenuNode& container, const KeyChord& chord);

// Where a pop-up opens, in screen pixels: `at` in logical pixels from the web view's top left
// (the client area's, the web view being fitted to it), or the pointer.
POINT popup_point(HWND window, std::optional<std::pair<double, double>> at);

class Win32Menus final : public MenuHost {
 public:
  Win32Menus(HWND window, MenuCallbacks callbacks);
  ~Win32Menus() override;
  Win32Menus(const Win32Menus&) = delete;
  Win32Menus& operator=(const Win32Menus&) = delete;

  std::expected<void, std::string> popup(std::shared_ptr<MenuNode> menu,
                                         std::optional<std::pair<double, double>> at) override;
  std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode> menu) override;
  void changed(const MenuNode& node, MenuChange what) override;
  // The foreground window and the system's last input (GetLastInputInfo): the web view's input
  // goes to the engine's own windows, which the program does not see.
  PopupFacts popup_facts() const override;

  // WM_COMMAND: true when it was a command of the menu bar (the procedure returns 0 then).
  bool on_command(WPARAM wparam);
  // A key the engine reports before the page: true when a bar item took it (mark it handled).
  bool on_accelerator(const KeyChord& chord);

  HMENU bar() const { return bar_.menu.get(); }
  // The window changed mode: the bar is shown or taken away to match (its keys work either way).
  void fit_to_mode();

 private:
  void show_bar();
  // The bar the window should show now: none while fullscreen.
  HMENU shown_bar() const;
  void show_popup();
  static LRESULT CALLBACK helper_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_;
  MenuCallbacks callbacks_;
  std::shared_ptr<MenuNode> bar_node_;
  BuiltMenu bar_;
  // The pop-up asked for, shown when the helper window's message arrives.
  std::shared_ptr<MenuNode> popup_node_;
  POINT popup_at_{};
  OwnedWindow helper_;  // message-only: the pop-up's later turn
};

std::unique_ptr<Win32Menus> make_win32_menus(HWND window, MenuCallbacks callbacks);

}  // namespace tavro::host::win32
