#pragma once
// The operations the host offers to pages, named "<group>.<operation>", each declared once: its
// group, whether the group's default set holds it (only those are admitted by the access table;
// the rest are listed so that their refusal can be shown) and its handler. The handlers read the
// call's arguments and the backend's facts (engine.hpp) and build the reply.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/common/args.hpp"
#include "host/common/engine.hpp"
#include "host/common/routing.hpp"

namespace tavro::host {

// One call of an operation.
struct OpCall {
  HostEngine& engine;
  std::string_view name;  // "<group>.<operation>"
  const Args& args;
};

using OpHandler = PageReply (*)(OpCall& call);
// An operation whose work may run off the UI thread, on `workers` (null: on the calling
// thread); the reply goes to `reply`.
using LaterHandler = void (*)(OpCall& call, WorkerQueue* workers, ReplyTo reply);

struct HostOperation {
  std::string_view group;
  std::string_view name;             // full name, "<group>.<operation>"
  bool default_set;                  // part of the group's default permission set
  OpHandler run;                     // null for operations outside the default sets
  LaterHandler run_later = nullptr;  // for a bridge that can answer later; null: `run`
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

// The same, answering through `reply`: at once, or, for an operation with work that may take
// long (image.from_bytes, image.from_path), once that work has run on the engine's workers and
// come back to the UI thread. A document that went meanwhile gets no reply and keeps nothing.
void run_host_operation(HostEngine& engine, std::string_view name, const PagePayload& args,
                        ReplyTo reply);

// The reply of an operation that this shell does not offer (or not here).
std::string not_available(std::string_view name);

// The JSON forms of the replies, the same on every backend.
nlohmann::json monitor_json(const std::optional<MonitorFacts>& monitor);
// A scale factor: an integer where it is whole.
nlohmann::json scale_json(double factor);

// Whether the program runs from one of the system's program folders (an installed package);
// nullopt when its own folder or the system's program folders are not known.
std::optional<bool> runs_installed(const std::optional<std::filesystem::path>& resource_dir,
                                   const std::optional<ProgramFolders>& system);

}  // namespace tavro::host
