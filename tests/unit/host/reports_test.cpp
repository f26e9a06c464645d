// The program's log and the portable half of its crash reports: one line per entry whatever the
// text holds, the file bounded with one previous file kept, the process's log (debug lines,
// several threads), and what the next start finds of a crash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/common/page_care.hpp"
#include "host/common/page_log.hpp"
#include "host/reports/crash.hpp"
#include "host/reports/log.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder under the temp directory, named after the test. The folder is
// emptied first, so files left from an earlier run cannot change the results.
class TempDir {
 public:
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / (std::string("tavro-reports-") + test->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Uses the `error_code` overload so that a folder which cannot be removed does not throw from
  // the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads in binary, so the bytes are checked exactly as written, without newline translation.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits on '\n' and requires every line, the last included, to end with one. A trailing fragment
// fails the test and is left out. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a line without its end: " << text.substr(at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Newline, tab and CR become backslash letters, other control bytes become \xNN, and a backslash
// is doubled. Text from a page therefore can never begin a line that looks like a separate log
// entry, as the "forged" case shows.
TEST(LogLine, KeepsEachEntryOnOneLine) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"two\nlines", "two\\nlines"},
      {"forged\n2026-01-01T00:00:00.000Z info shell: start",
       "forged\\n2026-01-01T00:00:00.000Z"
       " info shell: start"},
      {"tab\tand\r return", "tab\\tand\\r return"},
      {std::string("nul\0bell\x07", 9), "nul\\x00bell\\x07"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x99\xa0", "caf\xc3\xa9 \xe2\x99\xa0"},  // UTF-8 stays as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log::format_line("T", log::Level::warn, "page", c.text),
              "T warn page: " + c.written + "\n")
        << c.text;
  }
}

// The text is "x" followed by two-byte characters. A cut inside a character would leave an even
// body, so an odd size proves the cut fell on a boundary. Whatever `kMaxText` is, the body must be
// "x" plus whole "é"s, be a prefix of the input, and be followed by " [cut]".
TEST(LogLine, CutsLongTextAtACharacterBoundary) {
  // "é" is two bytes: the limit falls inside one of them.
  std::string long_text = "x";
  while (long_text.size() < log::kMaxText + 10) long_text += "\xc3\xa9";
  const std::string line = log::format_line("T", log::Level::error, "page", long_text);
  ASSERT_TRUE(line.ends_with(" [cut]\n"));
  const std::string kept = line.substr(std::string("T error page: ").size());
  const std::string body = kept.substr(0, kept.size() - std::string(" [cut]\n").size());
  EXPECT_LE(body.size(), log::kMaxText);
  EXPECT_EQ(body.size() % 2, 1u) << "an odd count: 'x' and whole two-byte characters";
  EXPECT_EQ(long_text.substr(0, body.size()), body);
}

// Expects 24 characters: four year digits, '-' at index 4, 'T' at 10, '.' at 19 before three
// millisecond digits, and a closing 'Z'. The year is compared as a string against a lower bound.
TEST(LogLine, TimeIsUtcWithMilliseconds) {
  const std::string now = log::utc_now();
  ASSERT_EQ(now.size(), 24u) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], '.');
  EXPECT_EQ(now.back(), 'Z');
  EXPECT_GE(now.substr(0, 4), "2024");
}

TEST(LogFile, StaysUnderItsBoundWithOnePreviousFile) {
  TempDir dir;
  const fs::path path = dir.path() / "sub" / "tavro.log";  // the folder is made when needed
  constexpr std::uintmax_t kLimit = 1000;
  log::LogFile file(path, kLimit);
  int written = 0;
  for (; written < 500; ++written) {
    file.append("line " + std::to_string(written) + " " + std::string(40, 'x') + "\n");
    ASSERT_LE(fs::file_size(path), kLimit) << "after line " << written;
  }
  const auto current = lines_of(read(path));
  const auto previous = lines_of(read(file.previous_path()));
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(previous.empty());
  EXPECT_LE(fs::file_size(file.previous_path()), kLimit);
  // The newest lines in order, the previous file right before them, and nothing else kept.
  EXPECT_TRUE(current.back().starts_with("line 499 "));
  // `substr(5)` skips "line ", and `stoi` stops at the following space. The previous file ending
  // one number before the current file starts shows that no line is lost at a rollover.
  const int first_current = std::stoi(current.front().substr(5));
  const int last_previous = std::stoi(previous.back().substr(5));
  EXPECT_EQ(last_previous + 1, first_current);
  // Exactly two entries in the new "sub" folder: the current file and one previous file, with no
  // older rotations kept.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 2);
}

// The 91 existing bytes are counted when the file is opened.
TEST(LogFile, GoesOnFromAnExistingFileAndCountsItsSize) {
  TempDir dir;
  const fs::path path = dir.path() / "tavro.log";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(90, 'o') << "\n";
  }
  log::LogFile file(path, 100);
  file.append("short\n");  // 91 + 6 fits
  EXPECT_EQ(read(path), std::string(90, 'o') + "\nshort\n");
  // 97 + 9 = 106 would pass the bound of 100, so the file rotates before writing. The old content
  // becomes the previous file, and the new one holds only this line.
  file.append("one more\n");  // would pass 100: the old content becomes the previous file
  EXPECT_EQ(read(path), "one more\n");
  EXPECT_EQ(read(file.previous_path()), std::string(90, 'o') + "\nshort\n");
}

// The 31-byte line cannot fit under a bound of 10. The file still rotates, and the line is written
// alone instead of being dropped.
TEST(LogFile, LineLargerThanTheBoundGoesInAlone) {
  TempDir dir;
  const fs::path path = dir.path() / "tavro.log";
  log::LogFile file(path, 10);
  file.append("a\n");
  file.append(std::string(30, 'b') + "\n");
  EXPECT_EQ(read(path), std::string(30, 'b') + "\n");
  EXPECT_EQ(read(file.previous_path()), "a\n");
}

// With debug off, the first debug line is dropped. Four threads writing 50 info lines each give
// 200 whole lines, and their interleaving is not checked. Reopening the same path with debug on
// appends instead of truncating, which adds the 201st line.
TEST(ProcessLog, WritesLevelsAsConfiguredFromManyThreads) {
  TempDir dir;
  const fs::path path = dir.path() / "tavro.log";
  log::open({.file = path, .limit = log::kDefaultLimit, .mirror_to_stderr = false, .debug = false});
  EXPECT_EQ(log::file(), path);
  log::write(log::Level::debug, "page", "not kept without debug");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        log::write(log::Level::info, "shell",
                   "thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  log::open({.file = path, .limit = log::kDefaultLimit, .mirror_to_stderr = false, .debug = true});
  log::write(log::Level::debug, "page", "kept with debug");
  log::open({});  // later tests' lines go nowhere

  const auto lines = lines_of(read(path));
  ASSERT_EQ(lines.size(), 201u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(" info shell: thread "), std::string::npos) << lines[i];
  }
  EXPECT_TRUE(lines.back().ends_with(" debug page: kept with debug"));
}

// The time starts one hour past the clock's epoch, and every message of the burst falls within its
// first milliseconds.
TEST(PageConsole, AFloodIsCutToABurstAndCounted) {
  host::ConsoleGate gate;
  const auto start = host::ConsoleGate::Clock::time_point{} + std::chrono::hours(1);
  unsigned skipped = 0;
  for (unsigned i = 0; i < host::kConsoleBurst; ++i) {
    ASSERT_TRUE(gate.admit(start + std::chrono::milliseconds(i), skipped)) << i;
    EXPECT_EQ(skipped, 0u);
  }
  // These arrive 5 s after the start, still inside the first window, and are refused and counted.
  for (unsigned i = 0; i < 7; ++i)
    EXPECT_FALSE(gate.admit(start + std::chrono::seconds(5), skipped));
  // The next window takes messages again, and the first says how many were left out.
  ASSERT_TRUE(gate.admit(start + host::kConsoleWindow, skipped));
  EXPECT_EQ(skipped, 7u);
  // The count is reported once only: the next admitted message sees zero.
  ASSERT_TRUE(gate.admit(start + host::kConsoleWindow, skipped));
  EXPECT_EQ(skipped, 0u);
}

// The query and fragment are cut off and the path is kept. An address with neither, in the
// program's own scheme, comes back unchanged.
TEST(PageConsole, AddressesLoseQueryAndFragment) {
  EXPECT_EQ(host::address_for_log("https://g.example/a/b.js?token=1#x"),
            "https://g.example/a/b.js");
  EXPECT_EQ(host::address_for_log("https://g.example/#only"), "https://g.example/");
  EXPECT_EQ(host::address_for_log("tavro://localhost/index.html"), "tavro://localhost/index.html");
}

// Walks one session through failure, the error page, a cancelled load, the network's return, a
// load, and two stops. The cancelled load writes no line, because the rules do not count it as a
// failure. The session query in every address must never reach the file.
TEST(PageCareLog, LoadsFailuresTheShellsPagesAndStopsAreLogged) {
  using namespace std::chrono_literals;
  TempDir dir;
  const fs::path path = dir.path() / "tavro.log";
  log::open({.file = path});
  host::WindowRules rules;
  rules.unreachable_page_key = "/unreachable.html";
  rules.shows_unreachable_page = [](const host::LoadFailure& failure, std::string_view,
                                    std::string_view) {
    return failure.kind != host::LoadError::cancelled;  // a cancelled load is no failure
  };
  rules.unreachable_page = [](const host::LoadFailure&, unsigned) {
    return std::string("/unreachable.html?address=https%3A%2F%2Fg.example%2F%3Fsession%3D9");
  };
  rules.reloads_by_itself = [](host::PageCare::Clock::duration ran) { return ran > 60s; };
  rules.stopped_page = [](host::StopReason, std::string_view) {
    return std::string("/stopped.html");
  };
  host::PageCare care(rules, "https://g.example/?session=9", "tavro:", "tavro://localhost");
  const auto t0 = host::PageCare::Clock::time_point{} + 1h;
  care.load_failed(
      {host::LoadError::host_not_found, "https://g.example/?session=9", "Name unknown"});
  care.committed("tavro://localhost/unreachable.html?address=x", t0);
  care.load_failed({host::LoadError::cancelled, "https://g.example/", "stopped"});
  (void)care.network_back(false);
  care.committed("https://g.example/?session=9#top", t0);
  // This crash comes 2 min after the commit, more than the 60 s the rule needs, so the game is
  // reloaded. The out-of-memory stop 1 s later, with no commit in between, gets the stopped page
  // instead.
  care.stopped(host::StopReason::crashed, t0 + 2min);
  care.stopped(host::StopReason::exceeded_memory, t0 + 2min + 1s);
  log::open({});

  const auto lines = lines_of(read(path));
  std::vector<std::string> texts;
  // Drops the time stamp before the first space, so the lines compare without it.
  for (const auto& line : lines) texts.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "warn shell: page load failed: https://g.example/ (host not found: Name "
                       "unknown)",
                       "info shell: showing the \"cannot reach the game\" page (failure 1)",
                       "info shell: the network is back: trying https://g.example/ again",
                       "info shell: page loaded: https://g.example/",
                       "error shell: the page's web process crashed",
                       "info shell: reloading the game after a settled run",
                       "error shell: the page's web process ran out of memory",
                       "info shell: showing the \"the game stopped\" page",
                   }));
  EXPECT_EQ(read(path).find("session"), std::string::npos);
}

// The marker names a report. The first call returns its path and removes the marker, so a second
// call, like the call on the empty folder, finds nothing.
TEST(CrashReports, NextStartTakesTheMarkedReportOnce) {
  TempDir dir;
  EXPECT_EQ(crash::take_last_crash(dir.path()), std::nullopt);
  std::ofstream(dir.path() / "crash-1700000000-42.txt") << "report";
  std::ofstream(dir.path() / crash::kMarkerName) << "crash-1700000000-42.txt\n";
  EXPECT_EQ(crash::take_last_crash(dir.path()), dir.path() / "crash-1700000000-42.txt");
  EXPECT_EQ(crash::take_last_crash(dir.path()), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / crash::kMarkerName));
}

// Each pass rewrites the marker. A path out of the folder, a nested path, a name that is not a
// crash report, and an empty name are all refused.
TEST(CrashReports, MarkerNamesOnlyAReportInItsFolder) {
  TempDir dir;
  for (const char* name : {"../settings.json", "crash-1/../../x", "notes.txt", ""}) {
    std::ofstream(dir.path() / crash::kMarkerName) << name << "\n";
    EXPECT_EQ(crash::take_last_crash(dir.path()), std::nullopt) << name;
  }
}

// Ordering goes by the number after "crash-", not by the text: "999999999" sorts last as text yet
// is removed. A .dmp file counts as a report, and the three highest numbers stay.
TEST(CrashReports, PruningKeepsTheNewest) {
  TempDir dir;
  const char* names[] = {"crash-999999999-7.txt", "crash-1700000000-1.dmp",
                         "crash-1700000001-1.txt", "crash-1700000002-9.txt",
                         "crash-1800000000-2.txt"};
  for (const char* name : names) std::ofstream(dir.path() / name) << "r";
  std::ofstream(dir.path() / "tavro.log") << "kept";
  crash::prune_reports(dir.path(), 3);
  EXPECT_FALSE(fs::exists(dir.path() / names[0]));
  EXPECT_FALSE(fs::exists(dir.path() / names[1]));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(dir.path() / names[i])) << names[i];
  // A file that is not a crash report is left alone by pruning.
  EXPECT_TRUE(fs::exists(dir.path() / "tavro.log"));
}

}  // namespace
}  // namespace tavro
