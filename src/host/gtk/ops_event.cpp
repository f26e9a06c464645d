// event.*: the shared listener registry of the document; deliveries go out on the next idle turn.

#include <string>

#include "host/common/events.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/host_ops.hpp"
#include "host/gtk/page_events.hpp"

namespace tavro::host::gtk {
namespace {

PageReply run(OpCall& call) {
  DocumentState* doc = document_state(call.app, call.window);
  if (doc == nullptr) return std::unexpected(std::string(kLoopGone));
  auto reply = run_event_operation(call.args, doc->events);
  if (!reply) return std::unexpected(not_available(call.name));
  schedule_event_flush(*doc);
  return std::move(*reply);
}

constexpr OpEntry kOps[] = {
    {"event.emit", run},
    {"event.emit_to", run},
    {"event.listen", run},
    {"event.unlisten", run},
};

}  // namespace

std::span<const OpEntry> event_ops() { return kOps; }

}  // namespace tavro::host::gtk
