// Crash reports on POSIX systems: a signal handler for the faults and aborts that end a process,
// run on an alternate stack (a stack overflow has none left), doing only async-signal-safe work:
// open/write/close, time, getpid, and glibc's backtrace() (loaded in advance: its first call
// may load the unwinder) with backtrace_symbols_fd(), which names frames through the modules'
// dynamic symbol tables without allocating. The handler is reset to the default on entry
// (SA_RESETHAND) and the signal raised again, so the process still ends as it would have
// (core dump, exit status) and a fault inside the handler ends it at once.

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/reports/crash.hpp"

// A sanitizer's own handler reports a fault better than this one: sanitizer builds keep it.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_SANITIZED 1
#endif
#endif
#if defined(TAVRO_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace tavro::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, made before any crash: it may not allocate.
char g_dir[PATH_MAX];  // the reports folder, with a trailing '/'
std::size_t g_dir_length = 0;
char g_about[2048];
std::size_t g_about_length = 0;
std::atomic<bool> g_installed{false};

void put(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void put(int fd, const char* text) {
  put(fd, text, std::strlen(text));
}

// `value` in `base` (10 or 16), into `out` (at least 24 bytes), terminated; returns out.
char* number(char* out, std::uintmax_t value, unsigned base) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  std::size_t i = 0;
  while (n > 0) out[i++] = digits[--n];
  out[i] = '\0';
  return out;
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

// Appends `text` to `out` (of `size` bytes, terminated), as far as it fits.
void append(char* out, std::size_t size, const char* text) {
  const std::size_t have = std::strlen(out);
  std::size_t i = 0;
  while (text[i] != '\0' && have + i + 1 < size) {
    out[have + i] = text[i];
    ++i;
  }
  out[have + i] = '\0';
}

void on_crash(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  char digits[24];
  char name[96] = "";
  append(name, sizeof name, kReportPrefix.data());
  append(name, sizeof name, number(digits, static_cast<std::uintmax_t>(::time(nullptr)), 10));
  append(name, sizeof name, "-");
  append(name, sizeof name, number(digits, static_cast<std::uintmax_t>(::getpid()), 10));
  append(name, sizeof name, ".txt");

  char path[PATH_MAX + sizeof name] = "";
  append(path, sizeof path, g_dir);
  append(path, sizeof path, name);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    put(fd, g_about, g_about_length);
    put(fd, "signal: ");
    put(fd, signal_name(signal));
    put(fd, " (");
    put(fd, number(digits, static_cast<std::uintmax_t>(signal), 10));
    put(fd, "), code ");
    const int code = info != nullptr ? info->si_code : 0;  // negative: sent by a process
    if (code < 0) put(fd, "-");
    put(fd, number(digits, static_cast<std::uintmax_t>(code < 0 ? -code : code), 10));
    if (info != nullptr && signal != SIGABRT) {
      put(fd, ", address 0x");
      put(fd, number(digits, reinterpret_cast<std::uintptr_t>(info->si_addr), 16));
    }
    put(fd, "\nprocess: ");
    put(fd, number(digits, static_cast<std::uintmax_t>(::getpid()), 10));
    put(fd, "\ntime: ");
    put(fd, number(digits, static_cast<std::uintmax_t>(::time(nullptr)), 10));
    put(fd, " (seconds since 1970, UTC)\n\nbacktrace of the crashing thread, innermost first:\n");
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);

    char marker[PATH_MAX + 16] = "";
    append(marker, sizeof marker, g_dir);
    append(marker, sizeof marker, kMarkerName.data());
    const int mark = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (mark >= 0) {
      put(mark, name);
      put(mark, "\n");
      ::close(mark);
    }
    put(STDERR_FILENO, "tavro: crashed (");
    put(STDERR_FILENO, signal_name(signal));
    put(STDERR_FILENO, "); report: ");
    put(STDERR_FILENO, path);
    put(STDERR_FILENO, "\n");
  }
  errno = saved_errno;
  // The disposition is the default again: the signal ends the process once this returns (a
  // fault re-runs its instruction and faults again; a sent signal is delivered now).
  ::raise(signal);
}

// The GNU build ID of the program itself, in hex ("" when it has none): names the exact build
// whose unstripped twin symbolises the frames.
std::string program_build_id() {
  std::string id;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& out = *static_cast<std::string*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_NOTE) continue;
          const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
          const char* end = at + header.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
              for (unsigned j = 0; j < note->n_descsz; ++j) {
                const auto byte = static_cast<unsigned char>(desc[j]);
                out += "0123456789abcdef"[byte >> 4];
                out += "0123456789abcdef"[byte & 0xF];
              }
              return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;  // the first object is the program: stop there
      },
      &id);
  return id;
}

}  // namespace

void install(const std::filesystem::path& dir, std::string_view about) {
  if (kSanitized) return;
  const std::string folder = dir.string() + "/";
  if (folder.size() >= sizeof g_dir || g_installed.exchange(true)) return;
  std::memcpy(g_dir, folder.c_str(), folder.size() + 1);
  g_dir_length = folder.size();
  std::string head = "Tavro crash report\n" + std::string(about);
  if (!head.ends_with('\n')) head += '\n';
  if (const std::string id = program_build_id(); !id.empty()) head += "build id: " + id + "\n";
  head.resize(std::min(head.size(), sizeof g_about));
  std::memcpy(g_about, head.data(), head.size());
  g_about_length = head.size();

  void* warm_up[1];
  ::backtrace(warm_up, 1);  // loads the unwinder now, not inside the handler

  const long minimum = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = static_cast<std::size_t>(std::max(minimum, 0L)) + 64 * 1024;
  stack_t stack{};
  stack.ss_sp = new char[size];  // the process's for its life
  stack.ss_size = size;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void abort_on_purpose() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGABRT, &action, nullptr);
  std::abort();
}

}  // namespace tavro::crash
