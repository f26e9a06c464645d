#pragma once
// The operations the host offers to pages, named "<group>.<operation>", each declared once: its
// group, whether the group's default set holds it (only those are admitted by the access table;
// the rest are listed so that their refusal can be shown) and its handler. The handlers read the
// call's arguments and the backend's facts (engine.hpp) and build the reply.

#include <span>
#include <string>
#include <string_view>

#include "host/common/args.hpp"
#include "host/common/engine.hpp"

namespace tavro::host {

// One call of an operation.
struct OpCall {
  HostEngine& engine;
  std::string_view name;  // "<group>.<operation>"
  const Args& args;
};

using OpHandler = PageReply (*)(OpCall& call);

struct HostOperation {
  std::string_view group;
  std::string_view name;  // full name, "<group>.<operation>"
  bool default_set;       // part of the group's default permission set
  OpHandler run;          // null for operations outside the default sets
};

// Every operation, grouped, in a stable order.
std::span<const HostOperation> host_operations();

// The groups whose default sets the shell grants, in order.
std::span<const std::string_view> host_groups();

// True when `name` is one of the host's own operations (admitted or not).
bool is_host_operation(std::string_view name);

// Runs the operation `name` for the call's engine; "{name} is not available in this shell" when
// it is none of the default sets' or the engine cannot give what it needs.
PageReply run_host_operation(HostEngine& engine, std::string_view name, const PagePayload& args);

// The reply of an operation that this shell does not offer (or not here).
std::string not_available(std::string_view name);

// The JSON forms of the replies, the same on every backend.
nlohmann::json monitor_json(const std::optional<MonitorFacts>& monitor);
// A scale factor: an integer where it is whole.
nlohmann::json scale_json(double factor);

}  // namespace tavro::host
