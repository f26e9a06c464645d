#pragma once
// Runs what activating a menu item means (see activate_menu_item): the host's own action, or the
// "menu" event to the page.

#include <variant>

#include <nlohmann/json.hpp>

#include "host/common/menus.hpp"
#include "host/gtk/document_state.hpp"

namespace tavro::host::gtk {

void run_menu_outcome(DocumentState& document,
                      const std::variant<PredefinedAction, nlohmann::json>& outcome);

}  // namespace tavro::host::gtk
