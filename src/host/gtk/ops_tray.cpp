// tray.*: the shared handlers, shown as StatusNotifierItems.

#include <string>

#include "host/common/tray.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/host_ops.hpp"
#include "host/gtk/tray_sni.hpp"

namespace tavro::host::gtk {
namespace {

// One handler serves all twelve tray operations, with the shared code choosing by the arguments.
PageReply run(OpCall& call) {
  DocumentState* doc = document_state(call.app, call.window);
  if (doc == nullptr) return std::unexpected(std::string(kLoopGone));
  // The host is built for this call only over the document state and is destroyed when run
  // returns.
  SniTrayHost host(*doc);
  TrayContext context{doc->resources, host};
  auto reply = run_tray_operation(call.args, context);
  // A reply with no value is reported as not available under the call's name.
  if (!reply) return std::unexpected(not_available(call.name));
  return std::move(*reply);
}

// Each entry points at run, so adding an operation here needs matching support in
// run_tray_operation.
constexpr OpEntry kOps[] = {
    {"tray.new", run},
    {"tray.get_by_id", run},
    {"tray.remove_by_id", run},
    {"tray.set_icon", run},
    {"tray.set_icon_as_template", run},
    {"tray.set_icon_with_as_template", run},
    {"tray.set_menu", run},
    {"tray.set_show_menu_on_left_click", run},
    {"tray.set_temp_dir_path", run},
    {"tray.set_title", run},
    {"tray.set_tooltip", run},
    {"tray.set_visible", run},
};

}  // namespace

std::span<const OpEntry> tray_ops() { return kOps; }

}  // namespace tavro::host::gtk
