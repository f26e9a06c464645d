// The settings file's platform seam on Windows: the roaming application-data known folder, and
// file I/O through the wide-character Win32 calls (paths are never narrowed to the ANSI code
// page, which cannot hold every user name).

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/settings_io.hpp"

namespace tavro::settings_io {
namespace {

namespace fs = std::filesystem;

constexpr auto kMaxReadBytes = static_cast<LONGLONG>(kMaxSettingsFileBytes);

std::string narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// The system's message for `code` in UTF-8 (its own full stop kept), without the line break
// FormatMessage appends.
std::string os_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = narrow(buffer, static_cast<int>(length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::unexpected<std::string> os_failure(DWORD code) {
  return std::unexpected(os_error_text(code));
}

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now and reports close's own failure.
  bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return os_failure(::GetLastError());
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(written);
  }
  return {};
}

// Temporary files are "<target>.tmp-<writer's process id>".
constexpr wchar_t kTemporaryInfix[] = L".tmp-";

// A replace refused because another program (an antivirus, an indexer, a backup) has the file
// open is tried again for about half a second before the save fails.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplacePauseMs = 50;

bool held_by_another(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

// A save killed between creating its temporary file and the replace leaves the file behind.
// Removes those beside `target`: a living writer keeps its file open without delete sharing, so
// its file cannot be deleted and stays. Best effort: the save goes on whatever is left.
void remove_stale_temporaries(const fs::path& target) {
  const std::wstring pattern = target.native() + kTemporaryInfix + L"*";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<fs::path> stale;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      stale.push_back(target.parent_path() / found.cFileName);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const auto& path : stale) ::DeleteFileW(path.c_str());
}

// Replaces `target` with the open temporary file through its handle, so that the file is never
// closed and nameless-yet-deletable in between (another save could take it for a dead one's).
Status replace_through_handle(HANDLE file, const fs::path& target) {
  const std::wstring& name = target.native();
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(size);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  name.copy(info->FileName, name.size());
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
    if (::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(size))) {
      return {};
    }
    code = ::GetLastError();
    if (!held_by_another(code) || attempt == kReplaceAttempts) break;
    ::Sleep(kReplacePauseMs);
  }
  return os_failure(code);
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  // Only a regular disk file: a directory does not open this way, a pipe or device is refused.
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) ||
      size.QuadPart > kMaxReadBytes) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(text.size() - filled);
    if (!::ReadFile(file.get(), text.data() + filled, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;  // shrank while being read
    filled += got;
  }
  text.resize(filled);
  return text;
}

Status make_directories(const fs::path& dir) {
  if (dir.empty() || dir == dir.root_path()) return {};
  if (::CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD code = ::GetLastError();
  if (code == ERROR_PATH_NOT_FOUND && dir.parent_path() != dir) {
    if (auto parent = make_directories(dir.parent_path()); !parent) return parent;
    if (::CreateDirectoryW(dir.c_str(), nullptr)) return {};
    code = ::GetLastError();
  }
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  return os_failure(code);
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  // A replace would succeed where an ordinary open for writing is refused: keep those refusals
  // (a directory in the file's place, a read-only file).
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return os_failure(ERROR_ACCESS_DENIED);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return os_failure(ERROR_ACCESS_DENIED);
  }

  // The new content goes to a file beside the target, reaches the disk, and then replaces the
  // target in one step.
  remove_stale_temporaries(target);
  fs::path temporary = target;
  temporary += kTemporaryInfix + std::to_wstring(::GetCurrentProcessId());
  // Open without any sharing until it has replaced the target: the mark of a living writer.
  Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return os_failure(::GetLastError());
  auto written = [&]() -> Status {
    if (auto all = write_all(file.get(), bytes); !all) return all;
    if (!::FlushFileBuffers(file.get())) return os_failure(::GetLastError());
    if (auto replaced = replace_through_handle(file.get(), target); !replaced) return replaced;
    if (!file.close()) return os_failure(::GetLastError());
    return {};
  }();
  if (!written) {
    if (file.valid()) file.close();
    ::DeleteFileW(temporary.c_str());
  }
  return written;
}

namespace {

std::expected<fs::path, std::string> known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  std::expected<fs::path, std::string> base = std::unexpected(std::string("unknown path"));
  if (SUCCEEDED(result) && folder != nullptr) base = fs::path(folder);
  ::CoTaskMemFree(folder);  // also owed on failure
  return base;
}

}  // namespace

std::expected<fs::path, std::string> config_base_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

// What belongs to this machine (the engine's data, the log, crash dumps) stays in the local
// folder.
std::expected<fs::path, std::string> state_base_dir() {
  return known_folder(FOLDERID_LocalAppData);
}

}  // namespace tavro::settings_io
