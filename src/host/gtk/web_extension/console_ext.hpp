#pragma once
// The page's console, forwarded to the UI process's log (console_ext.cpp).

#include <webkit/webkit-web-process-extension.h>

namespace tavro::host::gtk {

void install_console_forwarding(WebKitWebProcessExtension* extension);

}  // namespace tavro::host::gtk
