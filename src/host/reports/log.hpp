#pragma once
// The program's log: one text file a studio can ask a player for. One line per fact, appended as
// it happens (a line written before a crash is on disk), the file bounded: past its limit it
// becomes the previous file (`<name>.1`, one kept) and a new one begins. Any thread may write.
// Nothing here knows a toolkit; backends and the shell report facts through `write`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::log {

enum class Level { debug, info, warn, error };

std::string_view level_name(Level level);

// One entry as it goes into the file: "<time> <level> <source>: <text>\n". The text stays on one
// line (line breaks and other control characters are escaped) and is cut at kMaxText bytes.
inline constexpr std::size_t kMaxText = 4096;
std::string format_line(std::string_view time, Level level, std::string_view source,
                        std::string_view text);

// UTC with milliseconds, "2026-12-17T17:00:53.123Z".
std::string utc_now();

// A bounded, rotated log file. Opened on the first line; a failure to open or write is kept
// quiet (a log must never stop the program) and tried again at the next line.
class LogFile {
 public:
  // `limit`: the most bytes the file holds before it rotates (a line larger than the whole limit
  // still goes in, alone, after a rotation).
  LogFile(std::filesystem::path path, std::uintmax_t limit);

  void append(std::string_view line);
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path previous_path() const;

 private:
  bool ensure_open();
  void rotate();

  std::filesystem::path path_;
  std::uintmax_t limit_;
  std::ofstream out_;
  std::uintmax_t size_ = 0;
};

// ---- the process's log ------------------------------------------------------------------------

inline constexpr std::uintmax_t kDefaultLimit = 1024 * 1024;

struct Options {
  std::filesystem::path file;  // empty: no file (only the mirror, if any)
  std::uintmax_t limit = kDefaultLimit;
  bool mirror_to_stderr = false;  // TAVRO_DEBUG=1
  bool debug = false;             // debug lines (all of the page's console) are written too
};

// Sets the process's log up; until then lines go nowhere. Call once, early.
void open(Options options);

// Whether debug lines are kept (TAVRO_DEBUG=1).
bool debug_enabled();

// The file lines go to (empty before open, or without a file).
std::filesystem::path file();

void write(Level level, std::string_view source, std::string_view text);

// A path as the log writes it: UTF-8 on every system.
std::string path_text(const std::filesystem::path& path);

// TAVRO_DEBUG=1 in the environment.
bool debug_requested();

}  // namespace tavro::log
