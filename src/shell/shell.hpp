#pragma once
// Start-up: assembles the shell from its parts and hands it to the web-view host.

#include "host/host.hpp"

namespace tavro {

// The process entry's only call; never returns.
[[noreturn]] void start_shell();

// The log and the crash reports, first of all at start: their folder (made when missing), the log
// file (all of it mirrored to stderr, and the page's whole console kept, with TAVRO_DEBUG=1), the
// crash handler, and the oldest reports removed.
void set_up_reports();

// The log's start line (version, engine and rendering path, start address), and where the last
// run's crash report is when it crashed.
void log_start(host::App& app, std::string_view start_address);

// The log's file name in the reports folder (the previous one is "tavro.log.1").
inline constexpr const char* kLogFileName = "tavro.log";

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
