// app.*: facts about the application, and application-level listeners.

#include <cmath>
#include <string>

#include "host/common/page_limits.hpp"
#include "host/gtk/host_ops.hpp"
#include "host/gtk/render_path.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

PageReply name(OpCall& call) { return ok(call.app.context().product_name); }
PageReply version(OpCall& call) { return ok(call.app.context().version); }
PageReply identifier(OpCall& call) { return ok(call.app.context().identifier); }
PageReply supports_multiple_windows(OpCall&) { return ok(true); }

// Which rendering path this process took, for a tester.
std::string rendering() {
  const render::Choice* choice = render::current();
  return choice != nullptr ? "; rendering " + render::describe(*choice) : "";
}

PageReply host_version(OpCall&) {
  return ok(std::string("tavro-gtk ") + TAVRO_HOST_GTK_VERSION + " (WebKitGTK " +
            std::to_string(webkit_get_major_version()) + "." +
            std::to_string(webkit_get_minor_version()) + "." +
            std::to_string(webkit_get_micro_version()) + ", GTK " +
            std::to_string(gtk_get_major_version()) + "." +
            std::to_string(gtk_get_minor_version()) + "." +
            std::to_string(gtk_get_micro_version()) + ")" + rendering());
}

// A program run from anywhere but the system's program folders is not an installed package.
PageReply bundle_type(OpCall& call) {
  const auto dir = call.app.resource_dir();
  if (!dir) return ok(nullptr);
  const std::string d = dir->string();
  if (d.starts_with("/usr/") || d.starts_with("/opt/")) return ok(nullptr);
  return ok("unpackaged");
}

// No application-level event exists on this platform yet; the registration is kept so that it
// can be removed again, and an id is handed out like for any listener.
PageReply register_listener(OpCall& call) {
  auto event = call.args.string("event");
  if (!event) return std::unexpected(event.error());
  if (auto room = admit_listener(call.app.app_listeners().size()); !room) {
    return std::unexpected(room.error());
  }
  const auto id = call.app.next_listener_id();
  call.app.app_listeners().emplace_back(id, *event);
  return ok(id);
}

PageReply remove_listener(OpCall& call) {
  auto event = call.args.string("event");
  if (!event) return std::unexpected(event.error());
  auto id = call.args.number("id");
  if (!id) return std::unexpected(id.error());
  auto& list = call.app.app_listeners();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (static_cast<double>(it->first) == *id && it->second == *event) {
      list.erase(it);
      return ok(nullptr);
    }
  }
  const double whole = std::floor(*id);
  const std::string shown = whole == *id && std::abs(whole) < 1e15
                                ? std::to_string(static_cast<long long>(whole))
                                : json(*id).dump();
  return std::unexpected("no listener " + shown + " for event " + *event);
}

constexpr OpEntry kOps[] = {
    {"app.name", name},
    {"app.version", version},
    {"app.identifier", identifier},
    {"app.host_version", host_version},
    {"app.bundle_type", bundle_type},
    {"app.supports_multiple_windows", supports_multiple_windows},
    {"app.register_listener", register_listener},
    {"app.remove_listener", remove_listener},
};

}  // namespace

std::span<const OpEntry> app_ops() { return kOps; }

}  // namespace tavro::host::gtk
