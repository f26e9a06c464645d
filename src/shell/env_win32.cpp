// Reading an environment variable on Windows: the value is UTF-16, "valid Unicode" means no lone
// surrogate. Read with the wide call: the narrow environment is in the ANSI code page and has
// already replaced what that cannot hold.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/command_line.hpp"
#include "shell/start_address.hpp"

namespace tavro {

EnvReading read_env(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));  // ASCII names
  std::vector<wchar_t> value(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // 0 is both "absent" and "set to the empty text"; only the error code tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {EnvReading::Kind::absent, {}};
      return {EnvReading::Kind::text, {}};
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // too small: `length` counts the terminator
  }
  // WC_ERR_INVALID_CHARS: a lone surrogate fails the conversion instead of becoming U+FFFD.
  const int size = static_cast<int>(value.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size,
                                          nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {EnvReading::Kind::not_unicode, {}};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, text.data(), bytes,
                        nullptr, nullptr);
  return {EnvReading::Kind::text, std::move(text)};
}

void attach_console_output() {
  const HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) return;  // a pipe, a file, a console
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: no one to tell
  FILE* console = nullptr;
  (void)::freopen_s(&console, "CONOUT$", "w", stdout);
}

}  // namespace tavro
