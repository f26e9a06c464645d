#pragma once
// The path a file or folder really has, every link on the way followed: what containment is
// decided on. The platform's own resolver (std::filesystem::canonical does not follow NTFS
// junctions and symbolic links with mingw-w64's library).

#include <filesystem>
#include <optional>

namespace tavro {

// nullopt when the path does not exist or cannot be opened.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

}  // namespace tavro
