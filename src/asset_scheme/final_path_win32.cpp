// The system's own answer: the file is opened (junctions and symbolic links followed by the
// open) and asked for the name it was opened under.

#include "asset_scheme/final_path.hpp"

#include <windows.h>

#include <string>
#include <string_view>

namespace tavro {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// "\\?\C:\x" -> "C:\x"; "\\?\UNC\server\share" -> "\\server\share".
std::wstring without_long_prefix(std::wstring name) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  if (name.starts_with(kUnc)) return L"\\\\" + name.substr(kUnc.size());
  if (name.starts_with(kLong)) return name.substr(kLong.size());
  return name;
}

}  // namespace

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // No access asked for, only the name; backup semantics let folders open too.
  Handle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(without_long_prefix(std::move(name)));
    }
    name.resize(length);  // the size needed, terminator included
  }
}

}  // namespace tavro
