// The settings file's platform seam on POSIX systems: the configuration base directory from the
// XDG rules, and file I/O through open/fsync/rename.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <tuple>
#include <utility>

#include "settings/settings_io.hpp"

namespace tavro::settings_io {
namespace {

namespace fs = std::filesystem;

constexpr auto kMaxReadBytes = static_cast<off_t>(kMaxSettingsFileBytes);

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::unexpected<std::string> os_failure(int code) {
  return std::unexpected(os_error_text(code));
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports close's own failure (a delayed write error, for instance).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  // O_NONBLOCK: a FIFO in the file's place must not stall the caller.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReadBytes) {
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (static_cast<off_t>(text.size()) + n > kMaxReadBytes) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

Status make_directories(const fs::path& dir) {
  if (dir.empty()) return {};
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int code = errno;
  if (code == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = make_directories(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    code = errno;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_failure(code);
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Temporary files are named "<target>.tmp-" and six of these characters.
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kTemporaryChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;

// A new file beside `target`, named "<target>.tmp-XXXXXX", and locked (flock) until it is closed:
// the lock tells a later save that this file's writer is alive (see remove_stale_temporaries).
// Created with mode 0600: the settings are the player's alone, whatever the umask.
std::expected<std::pair<Fd, fs::path>, int> create_temporary(const fs::path& target) {
  std::random_device seed;
  std::minstd_rand rng(seed());
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryChars.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target.filename().string() + std::string(kTemporaryInfix);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) name += kTemporaryChars[pick(rng)];
    fs::path candidate = target.parent_path() / name;
    Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno != EEXIST && errno != EINTR) return std::unexpected(errno);
      continue;
    }
    int locked;
    while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (locked != 0 || ::fstat(fd.get(), &st) != 0) {
      const int code = errno;
      ::unlink(candidate.c_str());
      return std::unexpected(code);
    }
    // Another save may have taken the file for a dead one's between open and flock, and removed
    // it: then this one is no longer in the folder, and a fresh name is needed.
    if (st.st_nlink == 0) continue;
    return std::pair<Fd, fs::path>(std::piecewise_construct, std::forward_as_tuple(std::move(fd)),
                                   std::forward_as_tuple(std::move(candidate)));
  }
  return std::unexpected(EEXIST);
}

bool is_temporary_name(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kTemporaryInfix)) return false;
  name.remove_prefix(kTemporaryInfix.size());
  return name.size() == kTemporarySuffixLength &&
         name.find_first_not_of(kTemporaryChars) == std::string_view::npos;
}

// A save killed between creating its temporary file and the rename leaves the file behind, and
// every such kill would add one. Removes those beside `target` whose writer is gone: a living
// writer holds its file's lock, which the kernel drops when the process dies. Best effort: what
// cannot be looked at or removed stays, and the save goes on.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path dir = target.parent_path();
  const std::string target_name = target.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& candidate = it->path();
    if (!is_temporary_name(candidate.filename().native(), target_name)) continue;
    Fd fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    // Only if the name still means the file that was found unlocked (its writer may have renamed
    // it meanwhile, and a new save reused the name).
    struct stat now {};
    if (::lstat(candidate.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      ::unlink(candidate.c_str());
    }
  }
}

// For a directory that takes no new entries while settings.json itself is writable: truncate
// and write in place, then flush. Saving keeps working there, without the crash safety.
Status write_in_place(const fs::path& target, std::string_view bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) return os_failure(errno);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (fd.close() != 0) return os_failure(errno);
  return {};
}

// Makes a finished rename durable; a failure here does not undo the new content, so it is not
// reported (some file systems refuse fsync on directories).
void sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// The file that opening `path` for writing would write: the links of the last component followed
// one by one, as open() follows them, down to a name that need not exist yet (a dangling link
// names the file to create). canonical() is no help here: it fails on exactly that name. Folders
// on the way are left to the kernel, which resolves them the same way on every later call.
std::expected<fs::path, int> file_behind_links(const fs::path& path) {
  // The kernel's own limit on links in one lookup (MAXSYMLINKS).
  constexpr int kMaxLinks = 40;
  fs::path target = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(errno);
      // A missing name: the file to create. A missing folder above it fails later, with the
      // same ENOENT an open would give.
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMaxLinks) return std::unexpected(ELOOP);
    std::error_code ec;
    const fs::path text = fs::read_symlink(target, ec);
    if (ec) return std::unexpected(ec.value());
    // A relative link is read from the folder that holds it.
    target = text.is_absolute() ? text : target.parent_path() / text;
  }
  // "dir/" names a folder, which open() refuses to create as a file.
  if (!target.has_filename()) return std::unexpected(EISDIR);
  return target;
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view bytes) {
  // Write through symbolic links to the file they name, as writing in place would: the rename
  // must replace that file, never a link.
  const auto resolved = file_behind_links(path);
  if (!resolved) return os_failure(resolved.error());
  const fs::path& target = *resolved;

  // A rename would replace what an ordinary open for writing refuses: keep those refusals.
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_failure(errno);
  }

  remove_stale_temporaries(target);
  auto temporary = create_temporary(target);
  if (!temporary) {
    const int code = temporary.error();
    if (exists && S_ISREG(st.st_mode) && (code == EACCES || code == EPERM)) {
      return write_in_place(target, bytes);
    }
    return os_failure(code);
  }
  Fd& fd = temporary->first;
  const fs::path& temp_path = temporary->second;
  auto written = [&]() -> Status {
    // Keep the owner's permissions the old file had, as an in-place write would; never the
    // group's or others' (an older version made the file 0644).
    if (exists && ::fchmod(fd.get(), st.st_mode & 0700) != 0) return os_failure(errno);
    if (auto all = write_all(fd.get(), bytes); !all) return all;
    if (::fsync(fd.get()) != 0) return os_failure(errno);
    // The lock must last until the rename is done, or another save could take the finished
    // file for a dead save's and remove it: a second descriptor holds it past the close.
    const Fd lock(::dup(fd.get()));
    if (lock.get() < 0) return os_failure(errno);
    if (fd.close() != 0) return os_failure(errno);
    if (::rename(temp_path.c_str(), target.c_str()) != 0) return os_failure(errno);
    return {};
  }();
  if (!written) {
    ::unlink(temp_path.c_str());
    return written;
  }
  sync_directory(target.parent_path());
  return {};
}

namespace {

// An XDG base directory: the variable when it is absolute, else the fallback under HOME.
std::expected<fs::path, std::string> xdg_base(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / fallback;
  return std::unexpected(std::string("unknown path"));
}

}  // namespace

std::expected<fs::path, std::string> config_base_dir() {
  return xdg_base("XDG_CONFIG_HOME", ".config");
}

std::expected<fs::path, std::string> state_base_dir() {
  return xdg_base("XDG_STATE_HOME", ".local/state");
}

}  // namespace tavro::settings_io
