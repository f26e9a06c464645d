#pragma once
// No downloads (host/common/downloads.hpp): the engine's downloads are cancelled as they start,
// and responses it would save instead of showing are dropped.

#include <webkit/webkit.h>

namespace tavro::host::gtk {

void refuse_downloads(WebKitNetworkSession* session);
void drop_undisplayable_responses(WebKitWebView* view);

}  // namespace tavro::host::gtk
