#pragma once
// The engine's settings and looks the game wants, apart from the engine's own defaults: browser
// features a player could trip over are off, the view is dark before the first paint, and the
// runtime must be at least the one this build targets.

#include <string_view>

#include "host/win32/webview2_uuids.hpp"

namespace tavro::host::win32 {

// The dark backdrop shown before the page paints (#111111), for the window and the web view.
inline constexpr COLORREF kBackdrop = RGB(0x11, 0x11, 0x11);

// Developer tools only with TAVRO_DEVTOOLS=1; no status bar, zoom, browser accelerator keys
// (F5, Ctrl+P, Alt+Left), swipe navigation or pinch zoom; the page API's messages on.
void apply_engine_settings(ICoreWebView2* webview);

// The controller's part: the dark default background, external drops on (the page script keeps
// a dropped file, link or text from replacing the game and hands dropped files to the host), and
// keyboard focus into the page.
void apply_controller_defaults(ICoreWebView2Controller* controller);

// A context menu the engine is about to show keeps only its editing entries (cut, copy, paste,
// select all, undo, redo, emoji, spelling); with none left, no menu opens.
HRESULT keep_editing_entries(ICoreWebView2ContextMenuRequestedEventArgs* args);

// True when `installed` ("120.0.2210.91", a channel suffix allowed) is older than the runtime
// version this SDK targets; such a runtime cannot host the program.
bool runtime_older_than_target(std::wstring_view installed);

// The version the environment options report as the target (the SDK's own).
const wchar_t* target_runtime_version();

}  // namespace tavro::host::win32
