#pragma once
// The `path` group of host operations, answered without any toolkit (every host shares it).
// Paths follow the system's rules (DirectorySystem::style).
//   path.basename|dirname|extname|normalize {"path": string} → string
//   path.is_absolute {"path": string} → boolean
//   path.join|resolve {"paths": [string, ...]} → string
//   path.resolve_directory {"directory": one of directory_names()} → absolute path

#include <optional>
#include <string_view>

#include "host/common/args.hpp"
#include "host/common/directories.hpp"
#include "host/host.hpp"

namespace tavro::host {

struct PathContext {
  const DirectorySystem& system;
  std::string cwd;  // absolute, UTF-8: what path.resolve starts from
};

// nullopt when the call's command is not one of the group's operations.
std::optional<PageReply> run_path_operation(const Args& args, const PathContext& context);

}  // namespace tavro::host
