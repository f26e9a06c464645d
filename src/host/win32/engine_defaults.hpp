#pragma once
// The engine's settings and looks the game wants, apart from the engine's own defaults: browser
// features a player could trip over are off, the view has the rules' backdrop before the first
// paint, the context menu follows the rules, and the runtime must be at least the one this build
// targets.

#include <string_view>

#include "host/host.hpp"
#include "host/win32/webview2_uuids.hpp"

namespace tavro::host::win32 {

// Developer tools only as the rules say (TAVRO_DEVTOOLS=1, read by the shell); no status bar,
// zoom, browser accelerator keys (F5, Ctrl+P, Alt+Left), swipe navigation or pinch zoom; the
// page API's messages on.
void apply_engine_settings(ICoreWebView2* webview, const WindowRules& rules);

// The controller's part: the rules' backdrop as the default background, external drops on (the
// page script keeps a dropped file, link or text from replacing the game and hands dropped files
// to the host), and keyboard focus into the page.
void apply_controller_defaults(ICoreWebView2Controller* controller, const WindowRules& rules);

// A context menu the engine is about to show keeps the entries the rules keep over the spot
// (host/common/context_menu.hpp); with none left, no menu opens.
HRESULT filter_context_menu(ICoreWebView2* webview,
                            ICoreWebView2ContextMenuRequestedEventArgs* args,
                            const WindowRules& rules);

// True when `installed` ("120.0.2210.91", a channel suffix allowed) is older than the runtime
// version this SDK targets; such a runtime cannot host the program.
bool runtime_older_than_target(std::wstring_view installed);

// The version the environment options report as the target (the SDK's own).
const wchar_t* target_runtime_version();

}  // namespace tavro::host::win32
