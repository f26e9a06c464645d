#pragma once
// Files dragged from the desktop over the web view: events to the page (host/common/file_drops.hpp)
// instead of the engine's own handling. Other drags (text, links, images) reach the engine as
// before.

#include <webkit/webkit.h>

namespace tavro::host::gtk {

void watch_file_drops(WebKitWebView* view);

}  // namespace tavro::host::gtk
