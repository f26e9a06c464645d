#pragma once
// Test helpers around the settings file: a temporary XDG_CONFIG_HOME, environment overrides, and
// whole-file reads and writes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace tavro::testing {

// Sets (or, with nullopt, removes) an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh temporary directory used as XDG_CONFIG_HOME, with XDG_STATE_HOME (the log and crash
// reports) below it; removed afterwards, whatever permissions the test left on it.
class TempConfigHome {
 public:
  // Made below `base` (the system's temporary directory by default).
  explicit TempConfigHome(
      const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : env_("XDG_CONFIG_HOME", std::nullopt), state_env_("XDG_STATE_HOME", std::nullopt) {
    std::string pattern = (base / "tavro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state_dir().c_str(), 1);
  }
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;
  ~TempConfigHome() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app_dir() const { return root_ / "com.fennickworks.tavro"; }
  std::filesystem::path settings_path() const { return app_dir() / "settings.json"; }
  std::filesystem::path state_dir() const { return root_ / "state"; }

 private:
  ScopedEnv env_;        // restores the caller's XDG_CONFIG_HOME
  ScopedEnv state_env_;  // and XDG_STATE_HOME
  std::filesystem::path root_;
};

}  // namespace tavro::testing
