#pragma once
// Crash reports of the program's own process. A crash (a fault, an abort) writes a report into
// the reports folder from inside the dying process and names it in the folder's `last-crash`
// file; the next start takes that name (take_last_crash) and says in the log where the report
// is. On POSIX systems the report is text: the signal, the build, and the raw frames of the
// crashing thread as module(symbol+offset) — the symbol where the module's dynamic symbol table
// names one, else module(+offset), which the unstripped build symbolises
// (`addr2line -Cfe tavro-desktop 0x<offset>`). On Windows it is a minidump.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::crash {

// The marker file a crash leaves in the reports folder: the report's file name, one line.
inline constexpr std::string_view kMarkerName = "last-crash";
// Report names begin with this ("crash-<seconds since 1970>-<process id>.txt" or ".dmp").
inline constexpr std::string_view kReportPrefix = "crash-";
// Reports kept; older ones go at the next start.
inline constexpr std::size_t kReportsKept = 5;

// Installs the handler for the process: reports go to `dir`, which exists; `about` is a line or
// two of text put at the top of a text report (the program's name and version). Later calls
// change nothing. Sanitizer builds keep the sanitizer's own handler.
void install(const std::filesystem::path& dir, std::string_view about);

// The report a crash of an earlier run left and no start has noted yet; the marker is removed,
// so it is noted once. nullopt: no crash since.
std::optional<std::filesystem::path> take_last_crash(const std::filesystem::path& dir);

// Removes all but the newest `keep` reports in `dir` (by name: the time is in it).
void prune_reports(const std::filesystem::path& dir, std::size_t keep = kReportsKept);

// Ends the process for a failure that is not a crash (a fatal start-up failure, already said on
// stderr): no report is written.
[[noreturn]] void abort_on_purpose();

}  // namespace tavro::crash
