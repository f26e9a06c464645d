/*
 * Converts UTF-8 to the UTF-16 wstring that wide Win32 calls take: one MultiByteToWideChar pass
 * measures, and a second fills.
 */
#pragma once
// UTF-8 text as the wide-character calls take it.

#include <windows.h>

#include <string>
#include <string_view>

namespace tavro::host::win32 {

inline std::wstring utf16_of(std::string_view utf8) {
  // A zero-length call would fail, so empty input returns at once.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

}  // namespace tavro::host::win32
