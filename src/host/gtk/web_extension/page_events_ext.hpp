#pragma once
// The page's end of host events, in the web process extension: window.__TAVRO__.listen in the
// top document, and the delivery of the UI process's event messages (event_messages.hpp) to its
// handlers, in order.

#include <webkit/webkit-web-process-extension.h>

namespace tavro::host::gtk {

// Adds `listen` to the API object of a document that is being made (before it is frozen and
// before any page script runs). Only the top document gets it: events are delivered there.
void add_event_api(JSCContext* context, JSCValue* api, JSCValue* invoke, WebKitWebPage* page,
                   WebKitFrame* frame);

// Call once, when the extension is initialised.
void install_page_events(WebKitWebProcessExtension* extension);

}  // namespace tavro::host::gtk
