// The settings file's platform seam on POSIX systems: the configuration base directory from the
// XDG rules, and file I/O through open/fsync/rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>

#include "settings/settings_io.hpp"

namespace tavro::settings_io {
namespace {

namespace fs = std::filesystem;

// Far beyond any real settings file; a larger one is treated as malformed rather than read.
constexpr off_t kMaxReadBytes = off_t{256} * 1024 * 1024;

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

// A new file beside `target`, named "<target>.tmp-XXXXXX". Created with mode 0666 so that the
// umask gives it the permissions a freshly created settings.json would get.
std::expected<std::pair<Fd, fs::path>, int> create_temporary(const fs::path& target) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand rng(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target.filename().string() + ".tmp-";
    for (int i = 0; i < 6; ++i) name += kChars[pick(rng)];
    fs::path candidate = target.parent_path() / name;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
      return std::pair<Fd, fs::path>(std::piecewise_construct, std::forward_as_tuple(fd),
                                     std::forward_as_tuple(std::move(candidate)));
    if (errno != EEXIST && errno != EINTR) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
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

}  // namespace

Status write_file_atomically(const fs::path& link_path, std::string_view bytes) {
  // Write through a symbolic link to the file it names, as writing in place would.
  fs::path target = link_path;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(link_path, ec))) {
    const fs::path resolved = fs::canonical(link_path, ec);
    if (!ec) target = resolved;
  }

  // A rename would replace what an ordinary open for writing refuses: keep those refusals.
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_failure(errno);
  }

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
    // Keep the permissions the old file had, as an in-place write would.
    if (exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) return os_failure(errno);
    if (auto all = write_all(fd.get(), bytes); !all) return all;
    if (::fsync(fd.get()) != 0) return os_failure(errno);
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

std::expected<fs::path, std::string> config_base_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  if (home != nullptr && fs::path(home).is_absolute()) return fs::path(home) / ".config";
  return std::unexpected(std::string("unknown path"));
}

}  // namespace tavro::settings_io
