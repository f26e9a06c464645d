#pragma once
// The page's end of the command bridge, in the web process extension: window.__TAVRO__ in every
// frame, its calls sent to the UI process as user messages (bridge_messages.hpp).

#include <webkit/webkit-web-process-extension.h>

namespace tavro::host::gtk {

// Call once, when the extension is initialised.
void install_page_bridge();

}  // namespace tavro::host::gtk
