#pragma once
// The document's menus and tray icons on Windows: made on first use, with callbacks into the
// page document, which sends the page its "menu" and "tray" events and runs the predefined
// items' actions.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/common/menus.hpp"
#include "host/common/tray.hpp"
#include "host/win32/document_win32.hpp"
#include "host/win32/menu_win32.hpp"

namespace tavro::host::win32 {

// The menu bar and pop-ups of the document; the bar goes with the document.
Win32Menus& document_menus(Win32Document& doc);
TrayHost& document_tray(Win32Document& doc);

// The window changed mode: the page's menu bar is shown or taken away to match.
void fit_menu_bar(Win32HostWindow& window);

// A key the engine reports before the page: true when an item of the menu bar took it.
bool take_menu_key(Win32HostWindow& window, const KeyChord& chord);

}  // namespace tavro::host::win32
