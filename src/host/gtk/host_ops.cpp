// Runs a host operation: the name is looked up once in the groups' tables.

#include "host/gtk/host_ops.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "host/operations.hpp"

namespace tavro::host::gtk {
namespace {

// Every group's table, sorted by name; only operations the access table can admit are served.
const std::vector<OpEntry>& op_table() {
  static const std::vector<OpEntry> table = [] {
    std::vector<OpEntry> all;
    for (auto group : {app_ops(), window_ops(), webview_ops(), path_ops(), image_ops(), menu_ops(), tray_ops(), event_ops()}) {
      for (const OpEntry& e : group) {
        const auto listed = std::ranges::find(host_operations(), e.name, &HostOperation::name);
        if (listed != host_operations().end() && listed->default_set) all.push_back(e);
      }
    }
    std::ranges::sort(all, {}, &OpEntry::name);
    return all;
  }();
  return table;
}

}  // namespace

std::string not_available(std::string_view name) {
  return std::string(name) + " is not available in this shell";
}

PageReply run_host_operation(GtkApp& app, GtkHostWindow& window, std::string_view name,
                             const PagePayload& args) {
  const auto& table = op_table();
  const auto it = std::ranges::lower_bound(table, name, {}, &OpEntry::name);
  if (it == table.end() || it->name != name) return std::unexpected(not_available(name));
  const Args read(args, name);
  OpCall call{app, window, name, read};
  return it->run(call);
}

}  // namespace tavro::host::gtk
