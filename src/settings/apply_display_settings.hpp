#pragma once
// Putting a DisplaySettings record into effect on the main window.

#include "host/display_window.hpp"
#include "host/host.hpp"
#include "settings/display_settings.hpp"

namespace tavro {

// Issues the whole sequence for the record's mode every time, whatever state the window is in.
// Stops at the first failing step and returns its text; steps already made stay in effect.
Status apply_display_settings(DisplayWindow& window, const DisplaySettings& settings);

// The window labelled "main", or nullptr when there is none.
DisplayWindow* find_main_window(host::App& app);

}  // namespace tavro
