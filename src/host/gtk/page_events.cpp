// Host events go into the document's event queue, like the page's own emits.
//
// Not wired to the page yet: the page-side delivery waits for the new host-to-page channel of the
// bridge, so the event group still answers "not available" and nothing listens here yet.

#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {

void emit_host_event(DocumentState& document, std::string_view event,
                     const nlohmann::json& payload) {
  document.events.emit(event, payload, std::nullopt);
}

}  // namespace tavro::host::gtk
