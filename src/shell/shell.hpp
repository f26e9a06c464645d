#pragma once
// Start-up: assembles the shell from its parts and hands it to the web-view host.

#include "host/host.hpp"

namespace tavro {

// The process entry's only call; never returns.
[[noreturn]] void start_shell();

// The setup hook: runs once when the host's event loop is ready and opens the window "main".
Status setup_main_window(host::App& app);

// Everything fixed at build time that the host is given: configuration, placeholder page,
// window icon and the access table.
host::StaticContext shell_static_context();

// The window "main" as created for the given settings, start address and user agent.
struct DisplaySettings;
host::MainWindowSpec main_window_spec(const DisplaySettings& settings, std::string start_address,
                                      std::string user_agent);

}  // namespace tavro
