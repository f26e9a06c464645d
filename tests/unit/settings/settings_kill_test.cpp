// Saves killed with SIGKILL at random moments: a child process saves settings in a tight loop on
// the real save path, and is killed while it does, over and over. After every kill settings.json
// must hold, byte for byte, one of the records being written (never a torn, empty or missing
// file), and the temporary files that killed saves leave behind must not pile up: each save
// removes those whose writer is gone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#include "support/config_home.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempConfigHome;

// Every normalised record; the child saves them in turn.
std::vector<DisplaySettings> all_records() {
  std::vector<DisplaySettings> records;
  for (const char* mode : {"windowed", "borderless", "fullscreen"}) {
    for (const auto& [w, h] : allowed_window_sizes()) records.push_back({w, h, mode});
  }
  return records;
}

std::size_t temporary_files(const fs::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("settings.json.tmp-")) ++count;
  }
  return count;
}

// Starts a child that tells the parent it is about to save, then saves records in turn until it
// is killed. `start` is where it begins in the list, so consecutive children write different
// records.
pid_t start_saving(const std::vector<DisplaySettings>& records, std::size_t start) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
  }
  ::close(ready[0]);
  if (::write(ready[1], "x", 1) != 1) ::_exit(1);
  for (std::size_t i = start;; ++i) {
    if (!save_display_settings(records[i % records.size()])) ::_exit(2);
  }
}

// A kill ends the process, not the machine: what the kernel has taken stays, flushed or not, so
// the file system's flush speed does not change what a kill can leave. A memory file system,
// where there is one, makes the saves (and so the test) fast.
std::filesystem::path fast_temporary_base() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  if (fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return fs::temp_directory_path();
}

TEST(SaveKilled, SettingsFileIsAlwaysWholeAndTemporaryFilesStayBounded) {
  constexpr int kKills = 1000;
  TempConfigHome home(fast_temporary_base());
  const std::vector<DisplaySettings> records = all_records();
  std::vector<std::string> written;
  for (const auto& record : records) written.push_back(settings_written_form(record));
  ASSERT_TRUE(save_display_settings(records[0]).has_value());

  // Kill moments spread over a few saves' time, so that they fall anywhere in a save.
  const auto timing_start = std::chrono::steady_clock::now();
  constexpr int kTimedSaves = 20;
  for (int i = 0; i < kTimedSaves; ++i)
    ASSERT_TRUE(save_display_settings(records[i % records.size()]).has_value());
  const auto save_time = (std::chrono::steady_clock::now() - timing_start) / kTimedSaves;
  const auto longest_wait =
      std::chrono::duration_cast<std::chrono::microseconds>(save_time * 3).count() + 1;

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> wait_us(0, longest_wait);

  std::set<std::size_t> seen;
  std::size_t most_leftovers = 0;
  int kills_mid_save = 0;  // a temporary file was there right after the kill
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = start_saving(records, static_cast<std::size_t>(kill));
    ASSERT_GT(child, 0) << "cannot start the saving child";
    ::usleep(static_cast<useconds_t>(wait_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself (a save failed) before kill " << kill;

    const auto text = read_file(home.settings_path());
    ASSERT_TRUE(text.has_value()) << "settings.json missing after kill " << kill;
    const auto match = std::ranges::find(written, *text);
    ASSERT_NE(match, written.end()) << "settings.json torn after kill " << kill << ":\n" << *text;
    const auto index = static_cast<std::size_t>(match - written.begin());
    ASSERT_EQ(load_display_settings(), records[index]);
    seen.insert(index);

    const std::size_t leftovers = temporary_files(home.app_dir());
    most_leftovers = std::max(most_leftovers, leftovers);
    if (leftovers > 0) ++kills_mid_save;
    // At most the one a killed save left; the next save removes it.
    ASSERT_LE(leftovers, 1u) << "temporary files pile up after kill " << kill;
  }

  std::printf(
      "%d kills (seed %u, waits up to %ld us, a save takes %ld us): %zu of %zu records "
      "seen, %d kills left a temporary file, at most %zu at once\n",
      kKills, seed, longest_wait,
      static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(save_time).count()),
      seen.size(), records.size(), kills_mid_save, most_leftovers);
  // The kills landed inside saves, not only between them, and in different places.
  EXPECT_GT(kills_mid_save, 0);
  EXPECT_GT(seen.size(), 1u);

  // A save in a living process cleans up after the last killed one.
  ASSERT_TRUE(save_display_settings(records[3]).has_value());
  EXPECT_EQ(temporary_files(home.app_dir()), 0u);
  EXPECT_EQ(read_file(home.settings_path()), written[3]);
}

}  // namespace
}  // namespace tavro
