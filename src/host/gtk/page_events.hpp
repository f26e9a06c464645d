#pragma once
// Events to the page of a document: the host's own (menu activations, tray clicks, the close
// request) and the page's event.emit, delivered in order to every matching listener.

#include <string_view>

#include <nlohmann/json.hpp>

#include "host/gtk/document_state.hpp"

namespace tavro::host::gtk {

void emit_host_event(DocumentState& document, std::string_view event,
                     const nlohmann::json& payload);

// Sends what is queued on the next idle turn of the loop (one message for a whole burst).
void schedule_event_flush(DocumentState& document);

// From the document state's birth: a close of the window asks the page first.
void watch_close_requests(DocumentState& document);

// The document is gone: pending deliveries, a pending close question and listeners go with it.
void forget_document_events(DocumentState& document);

}  // namespace tavro::host::gtk
