// path.*: the shared path rules, with this process's environment, file system and directory.

#include <filesystem>
#include <string>

#include "host/common/path_ops.hpp"
#include "host/gtk/host_ops.hpp"

namespace tavro::host::gtk {
namespace {

// The directory system and current directory are rebuilt on every call, so a change of working
// directory between calls is seen by the next one.
PageReply run(OpCall& call) {
  std::optional<std::string> resources;
  if (auto dir = call.app.resource_dir()) resources = dir->string();
  const DirectorySystem system =
      live_directory_system(call.app.context().identifier, std::move(resources));
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  // If the current directory cannot be read, every path operation fails, even those that never use
  // it.
  if (ec) return std::unexpected("the current directory is unknown: " + ec.message());
  const PathContext context{system, cwd.string()};
  auto reply = run_path_operation(call.args, context);
  // A reply with no value means the shared rules did not take the call, reported as not available.
  if (!reply) return std::unexpected(not_available(call.name));
  return std::move(*reply);
}

constexpr OpEntry kOps[] = {
    {"path.basename", run},     {"path.dirname", run},    {"path.extname", run},
    {"path.is_absolute", run},  {"path.join", run},       {"path.normalize", run},
    {"path.resolve", run},      {"path.resolve_directory", run},
};

}  // namespace

std::span<const OpEntry> path_ops() { return kOps; }

}  // namespace tavro::host::gtk
