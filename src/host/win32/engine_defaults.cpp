/*
 * Applies the game's WebView2 settings and controller defaults, filters the engine's context menus
 * and compares the installed runtime's version with the build's target. To filter a menu, each
 * engine item is mapped to a MenuEntry by its kind and name, kept_menu_entries decides over the
 * whole list together with the spot and the developer-tools state, and the items it rejects are
 * removed from the live collection. Newer settings and controller interfaces are queried and used
 * only when the runtime provides them.
 */
#include "host/win32/engine_defaults.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <wrl/client.h>

#include "host/common/context_menu.hpp"

namespace tavro::host::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// The numbers of a dotted version, up to four; the channel suffix (" beta") ends the reading.
std::array<unsigned long, 4> version_numbers(std::wstring_view text) {
  std::array<unsigned long, 4> out{};
  std::size_t at = 0;
  // Each slot takes the digits at the cursor; missing parts stay zero. For "120.0.2210.91 beta"
  // the slots are 120, 0, 2210 and 91, and the space after 91 ends the reading. "120.1" gives
  // {120, 1, 0, 0}.
  for (auto& number : out) {
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      number = number * 10 + static_cast<unsigned long>(text[at] - L'0');
      ++at;
    }
    // Anything other than a dot after a number ends the reading, so a suffix or a fifth part is
    // ignored.
    if (at >= text.size() || text[at] != L'.') break;
    ++at;
  }
  return out;
}

// The engine's menu entries by their names (its English labels in lower camel case), in the
// rules' terms; every other name is an entry a game window does not offer.
struct EntryName {
  std::wstring_view name;
  MenuEntry entry;
};
constexpr std::array kEntryNames{
    EntryName{L"back", MenuEntry::navigation},
    EntryName{L"forward", MenuEntry::navigation},
    EntryName{L"reload", MenuEntry::navigation},
    EntryName{L"stop", MenuEntry::navigation},
    EntryName{L"cut", MenuEntry::editing},
    EntryName{L"copy", MenuEntry::editing},
    EntryName{L"paste", MenuEntry::editing},
    EntryName{L"pasteAsPlainText", MenuEntry::editing},
    EntryName{L"pasteAndMatchStyle", MenuEntry::editing},
    EntryName{L"selectAll", MenuEntry::editing},
    EntryName{L"undo", MenuEntry::editing},
    EntryName{L"redo", MenuEntry::editing},
    EntryName{L"emoji", MenuEntry::editing},
    EntryName{L"spellCheck", MenuEntry::spelling},
    EntryName{L"inspectElement", MenuEntry::inspect},
};

MenuEntry entry_of(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
  // The kind is checked first, so a separator never goes through the name lookup.
  if (SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
    return MenuEntry::separator;
  }
  LPWSTR name = nullptr;
  // An item whose name cannot be read counts as other.
  if (FAILED(item->get_Name(&name)) || name == nullptr) return MenuEntry::other;
  const std::wstring_view text(name);
  const auto* it = std::ranges::find(kEntryNames, text, &EntryName::name);
  const MenuEntry entry = it != kEntryNames.end() ? it->entry : MenuEntry::other;
  ::CoTaskMemFree(name);
  return entry;
}

MenuSpot spot_of(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  MenuSpot spot;
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  // Without a target, the spot stays as it was default-constructed.
  if (FAILED(args->get_ContextMenuTarget(&target)) || !target) return spot;
  BOOL editable = FALSE;
  BOOL selection = FALSE;
  if (SUCCEEDED(target->get_IsEditable(&editable))) spot.editable = editable != FALSE;
  if (SUCCEEDED(target->get_HasSelection(&selection))) spot.selection = selection != FALSE;
  return spot;
}

// Whether the engine offers its developer tools now: from the start, or since
// webview.toggle_devtools switched them on.
bool devtools_on(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2Settings> settings;
  BOOL on = FALSE;
  return webview != nullptr && SUCCEEDED(webview->get_Settings(&settings)) &&
         SUCCEEDED(settings->get_AreDevToolsEnabled(&on)) && on != FALSE;
}

}  // namespace

HRESULT filter_context_menu(ICoreWebView2* webview,
                            ICoreWebView2ContextMenuRequestedEventArgs* args,
                            const WindowRules& rules) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  // If the items or their count cannot be read, the menu is left exactly as the engine built it.
  if (FAILED(args->get_MenuItems(&items)) || FAILED(items->get_Count(&count))) return S_OK;
  // Entries start as other, so an item that cannot be fetched still holds its slot and the indices
  // stay aligned with the collection.
  std::vector<MenuEntry> entries(count, MenuEntry::other);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (SUCCEEDED(items->GetValueAtIndex(i, &item))) entries[i] = entry_of(item.Get());
  }
  const auto kept = kept_menu_entries(entries, spot_of(args), devtools_on(webview), rules);
  // Removal runs from the end, so taking an item out does not shift the indices still to be
  // checked.
  for (UINT32 i = count; i-- > 0;) {
    if (!kept[i]) items->RemoveValueAtIndex(i);
  }
  // Marking the request handled stops the engine from opening a menu that would be empty.
  if (SUCCEEDED(items->get_Count(&count)) && count == 0) args->put_Handled(TRUE);
  return S_OK;
}

void apply_engine_settings(ICoreWebView2* webview, const WindowRules& rules) {
  ComPtr<ICoreWebView2Settings> settings;
  // If the settings cannot be read, nothing is applied.
  if (FAILED(webview->get_Settings(&settings))) return;
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(rules.developer_tools ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // Each later settings interface only on a runtime that has it.
  if (ComPtr<ICoreWebView2Settings3> settings3; SUCCEEDED(settings.As(&settings3))) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (ComPtr<ICoreWebView2Settings5> settings5; SUCCEEDED(settings.As(&settings5))) {
    settings5->put_IsPinchZoomEnabled(FALSE);
  }
  if (ComPtr<ICoreWebView2Settings6> settings6; SUCCEEDED(settings.As(&settings6))) {
    settings6->put_IsSwipeNavigationEnabled(FALSE);
  }
}

void apply_controller_defaults(ICoreWebView2Controller* controller, const WindowRules& rules) {
  if (ComPtr<ICoreWebView2Controller2> controller2;
      SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller2), &controller2))) {
    // Applied only when backdrop_colour yields a colour; the alpha of 255 makes the background
    // fully opaque.
    if (const auto colour = backdrop_colour(rules.background)) {
      controller2->put_DefaultBackgroundColor(
          COREWEBVIEW2_COLOR{255, colour->r, colour->g, colour->b});
    }
  }
  if (ComPtr<ICoreWebView2Controller4> controller4;
      SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller4), &controller4))) {
    controller4->put_AllowExternalDrop(TRUE);  // the engine's default, said once and for all
  }
  // Runs whether or not the newer controller interfaces exist.
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

bool runtime_older_than_target(std::wstring_view installed) {
  // std::array compares element by element, so the first differing number decides: 120.0.2210.91
  // is older than a 121.x target because 120 < 121. Equal versions are not older.
  return version_numbers(installed) < version_numbers(TAVRO_WEBVIEW2_TARGET_VERSION);
}

const wchar_t* target_runtime_version() {
  return TAVRO_WEBVIEW2_TARGET_VERSION;
}

}  // namespace tavro::host::win32
