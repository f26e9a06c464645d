#pragma once
// The game window's care beyond the page: the shell's own pages when the game cannot be shown,
// the context menu a game offers, and the background until the first paint. The decisions are the
// shell's (WindowRules, in the static context); this is the engine glue.

#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "host/host.hpp"

namespace tavro::host::gtk {

// Connects to `view`'s signals for as long as the view lives; call before its first load.
void look_after_window(GtkWindow* window, WebKitWebView* view, const WindowRules& rules,
                       std::string start_address);

}  // namespace tavro::host::gtk
