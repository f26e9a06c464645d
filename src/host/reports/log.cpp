/*
 * Formats log entries and writes them for the whole process to a size-bounded file, to stderr, or
 * to both. format_line builds one escaped, length-capped line, and utc_now supplies its timestamp.
 * LogFile opens the file on its first append and counts its bytes in size_. When the next line
 * would pass the limit, it rotates the file to the ".1" name. One ProcessLog, guarded by its
 * mutex, holds the options and the optional file: open replaces both, and write filters by level,
 * formats once and sends the same line to each destination.
 */
#include "host/reports/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace tavro::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warn:
      return "warn";
    case Level::error:
      return "error";
  }
  // Reached only for a value cast into Level outside its four enumerators; such a value is
  // labelled info.
  return "info";
}

namespace {

// Cut at a UTF-8 boundary at most `limit` bytes in, so no half character ends the text.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string format_line(std::string_view time, Level level, std::string_view source,
                        std::string_view text) {
  std::string line;
  // The 16 covers the longest level name (5), the two spaces, the colon and space and the newline
  // (5), and " [cut]" (6). Escapes can still grow the string past this.
  line.reserve(time.size() + source.size() + text.size() + 16);
  line += time;
  line += ' ';
  line += level_name(level);
  line += ' ';
  line += source;
  line += ": ";
  const std::string_view kept = cut(text, kMaxText);
  append_escaped(line, kept);
  // The marker depends only on whether cut dropped bytes. Escaping can make the written text
  // longer than kMaxText with no marker.
  if (kept.size() < text.size()) line += " [cut]";
  line += '\n';
  return line;
}

std::string utc_now() {
  using namespace std::chrono;
  // Flooring to milliseconds first makes hh_mm_ss count its subseconds in milliseconds, which the
  // %03d field prints.
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  // now minus its UTC midnight always lies in [0, 24h), so the hours field is 0 to 23.
  const hh_mm_ss time(now - day);
  // The format gives 24 characters for a four-digit year, which fits with the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

// ---- LogFile ----------------------------------------------------------------------------------

LogFile::LogFile(std::filesystem::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {}

std::filesystem::path LogFile::previous_path() const {
  std::filesystem::path previous = path_;
  previous += ".1";
  return previous;
}

bool LogFile::ensure_open() {
  if (out_.is_open()) return true;
  std::error_code ec;
  // Its error is ignored; the open below decides success.
  std::filesystem::create_directories(path_.parent_path(), ec);
  out_.open(path_, std::ios::binary | std::ios::app);
  if (!out_) {
    // Assigning a fresh stream clears the failed state and leaves it closed, so the next append
    // tries to open again.
    out_ = std::ofstream();
    return false;
  }
  const auto size = std::filesystem::file_size(path_, ec);
  // Counting the existing file's bytes makes a reopened file rotate at the same limit. An
  // unreadable size counts as 0.
  size_ = ec ? 0 : size;
  return true;
}

void LogFile::rotate() {
  out_.close();
  out_ = std::ofstream();
  std::error_code ec;
  // ec is reused, so only the rename's outcome chooses the open mode below. Only one previous file
  // is ever kept.
  std::filesystem::remove(previous_path(), ec);
  std::filesystem::rename(path_, previous_path(), ec);
  // The file cannot be moved (on Windows, another copy of the program has it open): it starts
  // over in place rather than outgrow its bound.
  const auto mode = ec ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app;
  out_.open(path_, mode);
  if (!out_) out_ = std::ofstream();
  // The file is new or truncated either way. If the open failed, the next ensure_open reads the
  // real size again.
  size_ = 0;
}

void LogFile::append(std::string_view line) {
  if (!ensure_open()) return;
  // A full file rotates before the line goes in. With limit 1024, size 1000 and a 100-byte line,
  // the line starts the new file and size_ becomes 100. Because of the size_ > 0 check, a line of
  // 2000 bytes into an empty file goes in whole without rotating.
  if (size_ > 0 && size_ + line.size() > limit_) {
    rotate();
    // The line is dropped when the rotated file could not be opened.
    if (!out_.is_open()) return;
  }
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();  // on disk before the next fact: a crash loses nothing already said
  if (!out_) {
    out_.close();
    // size_ is not advanced on failure; the next ensure_open takes the size from disk.
    out_ = std::ofstream();  // tried afresh with the next line
    return;
  }
  size_ += line.size();
}

// ---- the process's log ------------------------------------------------------------------------

namespace {

struct ProcessLog {
  std::mutex mutex;
  Options options;
  std::optional<LogFile> file;
};

ProcessLog& process_log() {
  static ProcessLog* log = new ProcessLog();  // never destroyed: threads may log during exit
  return *log;
}

}  // namespace

void open(Options options) {
  ProcessLog& log = process_log();
  const std::lock_guard lock(log.mutex);
  // The old LogFile and its stream are closed before a new one is made, even for the same path.
  log.file.reset();
  if (!options.file.empty()) log.file.emplace(options.file, options.limit);
  log.options = std::move(options);
}

bool debug_enabled() {
  ProcessLog& log = process_log();
  const std::lock_guard lock(log.mutex);
  return log.options.debug;
}

std::filesystem::path file() {
  ProcessLog& log = process_log();
  const std::lock_guard lock(log.mutex);
  return log.file ? log.file->path() : std::filesystem::path();
}

void write(Level level, std::string_view source, std::string_view text) {
  ProcessLog& log = process_log();
  const std::lock_guard lock(log.mutex);
  if (level == Level::debug && !log.options.debug) return;
  if (!log.file && !log.options.mirror_to_stderr) return;
  // Formatted and written while the mutex is held, so lines from different threads never
  // interleave and land in the order they took the lock.
  const std::string line = format_line(utc_now(), level, source, text);
  if (log.file) log.file->append(line);
  if (log.options.mirror_to_stderr) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // The char8_t code units are copied byte for byte into a plain string.
  return std::string(text.begin(), text.end());
}

bool debug_requested() {
  const char* value = std::getenv("TAVRO_DEBUG");
  // Only the exact value "1" counts; "true" or "01" do not.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace tavro::log
