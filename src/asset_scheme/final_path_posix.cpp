/*
 * Resolves a path with std::filesystem::canonical, links followed; any error, including a missing
 * path, yields nullopt.
 */
#include "asset_scheme/final_path.hpp"

#include <system_error>

namespace tavro {

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

}  // namespace tavro
