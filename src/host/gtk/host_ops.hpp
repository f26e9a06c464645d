#pragma once
// The host operations of the GTK backend, one file per group (ops_<group>.cpp), each with a table
// from operation name to handler; host_ops.cpp puts the tables together.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/common/args.hpp"
#include "host/gtk/gtk_app.hpp"

namespace tavro::host::gtk {

// One call of an operation: where it came from and what it carries.
struct OpCall {
  GtkApp& app;
  GtkHostWindow& window;
  std::string_view name;  // "<group>.<operation>"
  const Args& args;
};

using OpHandler = PageReply (*)(OpCall& call);

struct OpEntry {
  std::string_view name;
  OpHandler run;
};

std::span<const OpEntry> app_ops();
std::span<const OpEntry> window_ops();
std::span<const OpEntry> webview_ops();
std::span<const OpEntry> path_ops();
std::span<const OpEntry> event_ops();
std::span<const OpEntry> image_ops();  // with resources.close
std::span<const OpEntry> menu_ops();
std::span<const OpEntry> tray_ops();

inline PageReply ok(const nlohmann::json& value) { return JsonText{value.dump()}; }

// The failure of an operation this shell does not offer (or not on this display).
std::string not_available(std::string_view name);

}  // namespace tavro::host::gtk
