#pragma once
// Events the host itself sends to the page of a document (menu activations, tray clicks,
// window changes), delivered like the page's own event.emit to every matching listener.

#include <string_view>

#include <nlohmann/json.hpp>

#include "host/gtk/document_state.hpp"

namespace tavro::host::gtk {

void emit_host_event(DocumentState& document, std::string_view event,
                     const nlohmann::json& payload);

}  // namespace tavro::host::gtk
