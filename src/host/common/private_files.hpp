#pragma once
// Folders and files that hold the player's data (settings, the engine's cookies and storage,
// caches, logs) are the player's alone: no other user of the machine may read them.

#include <filesystem>

#include "host/display_window.hpp"

namespace tavro::host {

// Creates `dir` (missing parents with the system's usual modes) and makes it the user's alone:
// on POSIX mode 0700, also when it exists already with a wider mode and this user owns it (a
// folder another user owns is left as it is). On Windows the per-user folders' own access lists
// keep other users out: it only creates. Failures read "{message} (os error {code})".
Status ensure_private_directory(const std::filesystem::path& dir);

// An existing file this user owns is made readable and writable by the user only (0600 on
// POSIX; nothing on Windows). An absent file is no error: there is nothing to keep private.
Status ensure_private_file(const std::filesystem::path& file);

}  // namespace tavro::host
