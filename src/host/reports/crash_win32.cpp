// Crash reports on Windows: an unhandled-exception filter writes a minidump of the process
// (MiniDumpWriteDump, dbghelp) with the program's name and version as its comment, names it in
// the marker file and ends the process with the exception's code. Debuggers open the dump with
// the matching build's symbols.

#include <windows.h>
// after windows.h
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/reports/crash.hpp"

namespace tavro::crash {
namespace {

// Made before any crash: the filter only formats into fixed buffers.
wchar_t g_dir[MAX_PATH + 2];  // the reports folder, with a trailing '\'
char g_about[1024];
std::atomic<bool> g_installed{false};

void append(wchar_t* out, std::size_t size, const wchar_t* text) {
  std::size_t have = 0;
  while (out[have] != L'\0') ++have;
  std::size_t i = 0;
  while (text[i] != L'\0' && have + i + 1 < size) {
    out[have + i] = text[i];
    ++i;
  }
  out[have + i] = L'\0';
}

void append_number(wchar_t* out, std::size_t size, std::uint64_t value) {
  wchar_t digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  wchar_t text[24];
  std::size_t i = 0;
  while (n > 0) text[i++] = digits[--n];
  text[i] = L'\0';
  append(out, size, text);
}

std::uint64_t unix_seconds() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10000000ULL;  // 100 ns since 1601 → s since 1970
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* pointers) {
  wchar_t name[96] = L"";
  append(name, 96, L"crash-");
  append_number(name, 96, unix_seconds());
  append(name, 96, L"-");
  append_number(name, 96, ::GetCurrentProcessId());
  append(name, 96, L".dmp");
  wchar_t path[MAX_PATH + 100] = L"";
  append(path, MAX_PATH + 100, g_dir);
  append(path, MAX_PATH + 100, name);

  const HANDLE file =
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = ::GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    MINIDUMP_USER_STREAM comment{};
    comment.Type = CommentStreamA;
    comment.BufferSize = static_cast<ULONG>(std::char_traits<char>::length(g_about) + 1);
    comment.Buffer = g_about;
    MINIDUMP_USER_STREAM_INFORMATION user{};
    user.UserStreamCount = 1;
    user.UserStreamArray = &comment;
    const BOOL written = ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                                             MiniDumpNormal, &exception, &user, nullptr);
    ::CloseHandle(file);
    if (written) {
      wchar_t marker[MAX_PATH + 16] = L"";
      append(marker, MAX_PATH + 16, g_dir);
      append(marker, MAX_PATH + 16, L"last-crash");
      const HANDLE mark = ::CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (mark != INVALID_HANDLE_VALUE) {
        char ascii[96];  // the name is ASCII
        DWORD length = 0;
        while (name[length] != L'\0') {
          ascii[length] = static_cast<char>(name[length]);
          ++length;
        }
        ascii[length++] = '\n';
        DWORD done = 0;
        ::WriteFile(mark, ascii, length, &done, nullptr);
        ::CloseHandle(mark);
      }
    }
  }
  // Ends the process with the exception's code, without the system's error dialog.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install(const std::filesystem::path& dir, std::string_view about) {
  std::wstring folder = dir.wstring();
  if (!folder.ends_with(L'\\')) folder += L'\\';
  if (folder.size() + 1 > MAX_PATH || g_installed.exchange(true)) return;
  folder.copy(g_dir, folder.size());
  g_dir[folder.size()] = L'\0';
  const std::size_t length = std::min(about.size(), sizeof g_about - 1);
  about.copy(g_about, length);
  g_about[length] = '\0';
  ::SetUnhandledExceptionFilter(on_unhandled);
}

void abort_on_purpose() {
  std::abort();  // an abort does not reach the exception filter here
}

}  // namespace tavro::crash
