#include "host/common/private_files.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavro::host {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

std::unexpected<std::string> os_failure(int code) {
  return std::unexpected(std::string(std::strerror(code)) + " (os error " + std::to_string(code) +
                         ")");
}

// Clears the group and other bits of what `fd` names when this user owns it. Through the
// descriptor, so the check and the change are about the same file.
Status restrict_mode(int fd, mode_t keep) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (st.st_uid != ::geteuid() || (st.st_mode & ~keep & 07777) == 0) return {};
  if (::fchmod(fd, st.st_mode & keep & 07777) != 0) return os_failure(errno);
  return {};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

#endif

}  // namespace

Status ensure_private_directory(const fs::path& dir) {
#ifdef _WIN32
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (std::error_code there; ec && !fs::is_directory(dir, there)) {
    return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  }
  return {};
#else
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);  // a failure shows in the mkdir below
  }
  // Made private from the start: no moment in which another user could open it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(errno);
  // A symbolic link in the folder's place is followed: the player may keep the folder elsewhere.
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure(errno);
  return restrict_mode(fd.get(), 0700);
#endif
}

Status ensure_private_file(const fs::path& file) {
#ifdef _WIN32
  (void)file;
  return {};
#else
  // O_NONBLOCK: a FIFO in the file's place must not stall the caller.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return errno == ENOENT ? Status{} : os_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return {};
  return restrict_mode(fd.get(), 0600);
#endif
}

}  // namespace tavro::host
