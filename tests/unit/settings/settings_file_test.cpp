/*
 * Tests the settings file on disk. It covers how settings_file_path follows XDG_CONFIG_HOME and
 * HOME, and how load_display_settings gives the defaults for a missing, odd, oversized or
 * malformed file. It covers how save_display_settings writes the exact written form, with the
 * permissions, symbolic link handling and cleanup of killed saves' temporary files that the tests
 * pin down. Checks that need permission bits enforced or a file-size limit run in a forked child
 * that reports back through a pipe. Each test builds its own TempConfigHome, and failures are
 * compared by their full OS error text.
 */
#include "settings/settings_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_io.hpp"
#include "support/config_home.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempConfigHome;
using testing::write_file;

// The same bytes as settings_written_form(default_display_settings()).
const std::string kDefaultsWritten =
    "{\n  \"display\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"mode\": "
    "\"windowed\"\n  }\n}\n";

// Sorted names directly inside dir, for exact listings. A missing or unreadable directory gives an
// empty list, because the error_code overload of directory_iterator reports the error instead of
// throwing.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Follows symbolic links, since stat does. Masking with 07777 keeps the rwx, setuid, setgid and
// sticky bits and drops the file type. A failed stat gives 0.
mode_t permissions(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// ---- path ----------------------------------------------------------------------------------

struct PathCase {
  std::string name;
  // nullopt stands for an unset variable. The XdgEmptyIgnored and XdgUnset rows are kept apart so
  // that an empty value and an unset one are both tested.
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> expected;  // nullopt: "unknown path"
};

class SettingsPath : public ::testing::TestWithParam<PathCase> {};

// Sets or unsets both variables for the scope of the test, then works out the path.
TEST_P(SettingsPath, FollowsTheEnvironment) {
  ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().xdg);
  ScopedEnv home("HOME", GetParam().home);
  const auto path = settings_file_path();
  if (GetParam().expected) {
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->string(), *GetParam().expected);
  } else {
    ASSERT_FALSE(path.has_value());
    // The error text is exactly "unknown path".
    EXPECT_EQ(path.error(), "unknown path");
  }
}

// XDG_CONFIG_HOME is used only when it is absolute and not empty, and its trailing slash gives no
// doubled slash. Otherwise HOME plus .config is used, again only when HOME is absolute. Otherwise
// the path is unknown, as in BothRelative, where the relative XDG value and the empty HOME are
// both passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsPath,
    ::testing::Values(PathCase{"XdgWins", "/x/conf", "/home/p",
                               "/x/conf/com.fennickworks.tavro/settings.json"},
                      PathCase{"XdgTrailingSlash", "/x/conf/", "/home/p",
                               "/x/conf/com.fennickworks.tavro/settings.json"},
                      PathCase{"XdgRelativeIgnored", "conf", "/home/p",
                               "/home/p/.config/com.fennickworks.tavro/settings.json"},
                      PathCase{"XdgEmptyIgnored", "", "/home/p",
                               "/home/p/.config/com.fennickworks.tavro/settings.json"},
                      PathCase{"XdgUnset", std::nullopt, "/home/p",
                               "/home/p/.config/com.fennickworks.tavro/settings.json"},
                      PathCase{"NeitherSet", std::nullopt, std::nullopt, std::nullopt},
                      PathCase{"HomeRelative", std::nullopt, "home/p", std::nullopt},
                      PathCase{"BothRelative", "conf", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// No caching: a setenv between two calls changes the second result.
TEST(SettingsPath, IsWorkedOutAfreshOnEveryCall) {
  ScopedEnv xdg("XDG_CONFIG_HOME", "/first");
  EXPECT_EQ(settings_file_path()->string(), "/first/com.fennickworks.tavro/settings.json");
  ::setenv("XDG_CONFIG_HOME", "/second", 1);
  EXPECT_EQ(settings_file_path()->string(), "/second/com.fennickworks.tavro/settings.json");
}

// ---- load ----------------------------------------------------------------------------------

TEST(LoadSettings, NoFileGivesTheDefaultsAndCreatesNothing) {
  // Nothing exists yet below the temporary root.
  TempConfigHome home;
  EXPECT_EQ(load_display_settings(), default_display_settings());
  // Loading must not create the application folder or the file.
  EXPECT_TRUE(entries(home.root()).empty());
}

TEST(LoadSettings, UnknownPathGivesTheDefaults) {
  // Both variables unset, so the path is unknown and loading quietly gives the defaults.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

TEST(LoadSettings, DirectoryInTheFilesPlaceGivesTheDefaults) {
  TempConfigHome home;
  // The file's path is a directory, which cannot be read as text.
  fs::create_directories(home.settings_path());
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

TEST(LoadSettings, FifoInTheFilesPlaceGivesTheDefaultsWithoutBlocking) {
  TempConfigHome home;
  fs::create_directories(home.app_dir());
  // A blocking open of a FIFO would wait for a writer forever, so this test finishes only if the
  // load neither blocks on the FIFO nor reads it.
  ASSERT_EQ(::mkfifo(home.settings_path().c_str(), 0600), 0);
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

TEST(LoadSettings, ReadsThroughASymbolicLink) {
  TempConfigHome home;
  write_file(home.root() / "elsewhere.json",
             R"({"display":{"width":2560,"height":1440,"mode":"fullscreen"}})");
  fs::create_directories(home.app_dir());
  // The settings path is a link to a file elsewhere, and the load reads the file it points to.
  fs::create_symlink(home.root() / "elsewhere.json", home.settings_path());
  EXPECT_EQ(load_display_settings(), (DisplaySettings{2560, 1440, "fullscreen"}));
}

// Everything after the opening brace of a valid page form, appended after a skipped member such as
// {"x":...,.
std::string valid_tail() {
  return R"("display":{"width":1600,"height":900,"mode":"borderless"}})";
}

TEST(LoadSettings, HundredThousandUnclosedBracketsInASkippedMember) {
  TempConfigHome home;
  // The arrays are never closed, so the text is malformed as a whole despite the valid display
  // member after it.
  write_file(home.settings_path(), "{\"x\":" + std::string(100000, '[') + "," + valid_tail());
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

TEST(LoadSettings, HundredThousandClosedBracketsInASkippedMemberAreWellFormed) {
  // The parser keeps its nesting on the heap, so depth alone is no danger.
  TempConfigHome home;
  // The arrays are balanced, so the skipped member is well formed and the record after it is read.
  write_file(home.settings_path(),
             "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "," + valid_tail());
  EXPECT_EQ(load_display_settings(), (DisplaySettings{1600, 900, "borderless"}));
}

TEST(LoadSettings, FiftyMegabytesOfBracketsGiveTheDefaults) {
  TempConfigHome home;
  // 50u << 20 is 52,428,800 bytes of '['. The result is the defaults whether the size cap or the
  // malformed text is what refuses it.
  write_file(home.settings_path(), std::string(50u << 20, '['));
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

// A skipped member that pads the file to `size` bytes in all.
std::string padded_settings(std::size_t size) {
  // The pad is size minus the fixed head and tail, so the file is exactly size bytes and still
  // valid JSON.
  const std::string head = "{\"pad\":\"";
  const std::string tail = "\"," + valid_tail();
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST(LoadSettings, AFileUpToTheCapIsReadALargerOneGivesTheDefaultsAndStays) {
  // Read on the window's thread at every load_settings: a larger file is not read at all.
  struct Case {
    std::uint64_t size;
    DisplaySettings expected;
  };
  const DisplaySettings stored{1600, 900, "borderless"};
  // Boundary cases: a file of exactly kMaxSettingsFileBytes is read, one byte more gives the
  // defaults, and so does a far larger file.
  for (const Case& c : {Case{settings_io::kMaxSettingsFileBytes, stored},
                        Case{settings_io::kMaxSettingsFileBytes + 1, default_display_settings()},
                        Case{std::uint64_t{50} << 20, default_display_settings()}}) {
    SCOPED_TRACE(c.size);
    TempConfigHome home;
    const std::string text = padded_settings(c.size);
    write_file(home.settings_path(), text);
    EXPECT_EQ(load_display_settings(), c.expected);
    // Neither the load nor the start's privacy repair touches the player's file.
    keep_settings_private();
    // The file keeps its exact bytes, even when it was too large to load.
    EXPECT_EQ(read_file(home.settings_path()), text);
  }
}

TEST(LoadSettings, BinaryNoiseGivesTheDefaults) {
  TempConfigHome home;
  std::string noise(1u << 20, '\0');
  unsigned state = 12345;
  for (char& c : noise) {
    // A fixed linear congruential sequence, using bits above the low 16, makes the megabyte of
    // noise the same on every run.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  write_file(home.settings_path(), noise);
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

// ---- save ----------------------------------------------------------------------------------

TEST(SaveSettings, CreatesMissingParentsAndWritesTheExactBytes) {
  TempConfigHome home;
  // Three folder levels below the root do not exist yet, and the save must create them all.
  ScopedEnv xdg("XDG_CONFIG_HOME", (home.root() / "a" / "b" / "c").string());
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  const auto path = home.root() / "a/b/c/com.fennickworks.tavro/settings.json";
  EXPECT_EQ(read_file(path), kDefaultsWritten);
  // Only settings.json remains, so no temporary file is left beside it.
  EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"settings.json"});
}

// The 15 normalised records are saved one after another over the same file, and each is checked
// both as bytes and through a load.
TEST(SaveSettings, EveryNormalisedRecordRoundTrips) {
  TempConfigHome home;
  for (const std::string mode : {"windowed", "borderless", "fullscreen"}) {
    for (const auto& [w, h] : allowed_window_sizes()) {
      const DisplaySettings record{w, h, mode};
      ASSERT_TRUE(save_display_settings(record).has_value());
      EXPECT_EQ(read_file(home.settings_path()), settings_written_form(record));
      EXPECT_EQ(load_display_settings(), record);
    }
  }
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettings, ReplacesALongerFileWhole) {
  TempConfigHome home;
  // A file longer than the new text, with 4096 spaces in front. The saved file must hold no
  // leftover tail.
  write_file(home.settings_path(), std::string(4096, ' ') + "{" + valid_tail());
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  EXPECT_EQ(read_file(home.settings_path()), kDefaultsWritten);
}

// The save writes the record as given; only loading normalises.
TEST(SaveSettings, WritesTheRecordWithoutNormalisingIt) {
  TempConfigHome home;
  const DisplaySettings odd{1366, 768, "Fullscreen"};
  ASSERT_TRUE(save_display_settings(odd).has_value());
  EXPECT_EQ(read_file(home.settings_path()), settings_written_form(odd));
}

TEST(SaveSettings, UnknownPath) {
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const auto saved = save_display_settings(default_display_settings());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "unknown path");
}

TEST(SaveSettings, SettingsFileIsADirectory) {
  TempConfigHome home;
  fs::create_directories(home.settings_path() / "inner");
  const auto saved = save_display_settings(default_display_settings());
  ASSERT_FALSE(saved.has_value());
  // Errors take the form "<system message> (os error N)". Here the rename or open fails on the
  // folder in the file's place.
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  // The folder and its contents survive, and no temporary file is left beside them.
  EXPECT_TRUE(fs::is_directory(home.settings_path() / "inner"));
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettings, DirectoryCannotBeCreatedBecauseAParentIsAFile) {
  TempConfigHome home;
  write_file(home.root() / "plain", "x");
  ScopedEnv xdg("XDG_CONFIG_HOME", (home.root() / "plain" / "conf").string());
  const auto saved = save_display_settings(default_display_settings());
  ASSERT_FALSE(saved.has_value());
  // A plain file in the middle of XDG_CONFIG_HOME stops the directories from being created.
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

TEST(SaveSettings, ApplicationDirectoryIsAFile) {
  TempConfigHome home;
  write_file(home.app_dir(), "x");
  const auto saved = save_display_settings(default_display_settings());
  ASSERT_FALSE(saved.has_value());
  // A plain file where the application folder should be is refused and left with its contents.
  EXPECT_EQ(saved.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(home.app_dir()), "x");
}

TEST(SaveSettings, KeepsTheOwnersPermissionsOfTheOldFileOnly) {
  struct Case {
    mode_t old_mode;
    mode_t saved_mode;
  };
  // Only the owner's bits of the old mode survive, and the group and other bits are dropped. For
  // example, 0640 and 0666 become 0600, and 0700 stays 0700.
  for (const Case& c : {Case{0640, 0600}, Case{0666, 0600}, Case{0600, 0600}, Case{0700, 0700}}) {
    SCOPED_TRACE(c.old_mode);
    TempConfigHome home;
    write_file(home.settings_path(), "old");
    ASSERT_EQ(::chmod(home.settings_path().c_str(), c.old_mode), 0);
    ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
    EXPECT_EQ(permissions(home.settings_path()), c.saved_mode);
  }
}

TEST(SaveSettings, ANewFileAndFolderAreTheUsersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
    SCOPED_TRACE(mask);
    TempConfigHome home;
    // The umask is process-wide, so it is restored straight after the save, before any ASSERT can
    // end the test with it still changed.
    const mode_t old_mask = ::umask(mask);
    const auto saved = save_display_settings(default_display_settings());
    ::umask(old_mask);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(permissions(home.settings_path()), 0600u);
    // Created fresh, the file is 0600 and its folder 0700 under every mask tried, including 0.
    EXPECT_EQ(permissions(home.app_dir()), 0700u);
  }
}

TEST(KeepSettingsPrivate, RepairsTheFolderAndFileAnOlderVersionLeftOpen) {
  struct Case {
    std::string name;
    mode_t dir_mode;
    std::optional<mode_t> file_mode;  // nullopt: no settings.json yet
    mode_t dir_after;
    std::optional<mode_t> file_after;
  };
  // Group and other bits are cleared and the owner's bits kept, so narrower modes such as 0500 and
  // 0400 stay as they are. No file is created where there was none.
  const std::vector<Case> cases = {
      {"open folder and file", 0755, 0644, 0700, 0600},
      {"writable by all", 0777, 0666, 0700, 0600},
      {"private already", 0700, 0600, 0700, 0600},
      {"narrower is kept", 0500, 0400, 0500, 0400},
      {"folder without a file", 0755, std::nullopt, 0700, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfigHome home;
    fs::create_directories(home.app_dir());
    if (c.file_mode) {
      write_file(home.settings_path(), "{}");
      ASSERT_EQ(::chmod(home.settings_path().c_str(), *c.file_mode), 0);
    }
    // The folder's mode is set after the file is written, because a 0500 folder would refuse the
    // new file.
    ASSERT_EQ(::chmod(home.app_dir().c_str(), c.dir_mode), 0);
    keep_settings_private();
    EXPECT_EQ(permissions(home.app_dir()), c.dir_after);
    if (c.file_after) {
      EXPECT_EQ(permissions(home.settings_path()), *c.file_after);
      // Only permissions change; the file's contents are untouched.
      EXPECT_EQ(read_file(home.settings_path()), "{}");
    } else {
      EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{});
    }
  }
}

TEST(KeepSettingsPrivate, MakesAMissingFolderPrivateAndWritesNoFile) {
  TempConfigHome home;
  // The root's 0755 mode, with umask 0, lets the test see that the new folder gets 0700 from the
  // code itself, not from the mask.
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  const mode_t old_mask = ::umask(0);
  keep_settings_private();
  ::umask(old_mask);
  EXPECT_EQ(permissions(home.app_dir()), 0700u);
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{});
  EXPECT_EQ(permissions(home.root()), 0755u);  // the base folder is not the shell's to change
}

TEST(SaveSettings, WritesThroughASymbolicLink) {
  TempConfigHome home;
  const fs::path target = home.root() / "real" / "tavro.json";
  write_file(target, "old");
  fs::create_directories(home.app_dir());
  fs::create_symlink(target, home.settings_path());
  // The link itself must stay a link, and the new bytes must land in its target.
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  EXPECT_TRUE(fs::is_symlink(home.settings_path()));
  EXPECT_EQ(read_file(target), kDefaultsWritten);
  // No temporary file is left in the target's folder.
  EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>{"tavro.json"});
}

// A save killed between creating its temporary file and renaming it leaves the file behind; the
// next save removes such files, but only its own kind and only those no living save still holds
// (a second shell saving at the same moment).
TEST(SaveSettings, RemovesTemporaryFilesOfKilledSavesOnly) {
  TempConfigHome home;
  fs::create_directories(home.app_dir());
  // A killed save's leftover is named settings.json.tmp- followed by exactly six letters or
  // digits. The kept names differ by length, a dot, the prefix or the suffix, and held00 matches
  // the pattern but is locked.
  const std::vector<std::string> stale = {"settings.json.tmp-AbCd09", "settings.json.tmp-zzzzzz"};
  // Names no save makes, and (the last) a file that a living save holds.
  const std::vector<std::string> kept = {"settings.json.tmp-Ab",     "settings.json.tmp-AbCd09x",
                                         "settings.json.tmp-AbC.09", "other.json.tmp-AbCd09",
                                         "settings.json.bak",        "settings.json.tmp-held00"};
  for (const auto& name : stale) write_file(home.app_dir() / name, "partial");
  for (const auto& name : kept) write_file(home.app_dir() / name, "keep");
  fs::create_directories(home.app_dir() / "settings.json.tmp-folder");
  // An exclusive flock stands in for a save that is still running. The lock is held through the
  // save and released only afterwards.
  const int held = ::open((home.app_dir() / "settings.json.tmp-held00").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  ::close(held);

  std::vector<std::string> expected = kept;
  expected.push_back("settings.json");
  expected.push_back("settings.json.tmp-folder");
  std::sort(expected.begin(), expected.end());
  // The directory named like a temporary file survives, and so do all the kept names. Only the two
  // stale files are gone.
  EXPECT_EQ(entries(home.app_dir()), expected);
  for (const auto& name : kept) EXPECT_EQ(read_file(home.app_dir() / name), "keep") << name;
  EXPECT_EQ(read_file(home.settings_path()), kDefaultsWritten);
}

// A dangling link: an in-place open for writing would create the file the link names and leave
// the link itself alone, so the save must do the same (and fail as that open would).
struct DanglingLinkCase {
  std::string name;
  // Links to make, (where, what it says); `where` is below the temporary root.
  std::vector<std::pair<std::string, std::string>> links;
  // Where the file must appear (below the root), or the failure text.
  std::expected<std::string, std::string> outcome;
  // gtest uses PrintTo for the parameter in failure messages, and only the name is printed.
  friend void PrintTo(const DanglingLinkCase& c, std::ostream* os) { *os << c.name; }
};

class SaveThroughDanglingLink : public ::testing::TestWithParam<DanglingLinkCase> {};

TEST_P(SaveThroughDanglingLink, KeepsTheLinksAndWritesTheFileTheyName) {
  TempConfigHome home;
  fs::create_directories(home.app_dir());
  fs::create_directories(home.root() / "real");
  const auto root = home.root().string();
  for (const auto& [where, what] : GetParam().links) {
    std::string text = what;
    // Replaces the first "{root}" (six characters) with the absolute temporary root. Relative link
    // texts are left as written and resolve against the link's own folder.
    if (const auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, root);
    fs::create_symlink(text, home.root() / where);
  }

  const auto saved = save_display_settings(default_display_settings());

  for (const auto& [where, what] : GetParam().links) {
    // symlink_status does not follow the link, so this checks the link itself is still there.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.root() / where))) << where;
  }
  if (GetParam().outcome) {
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const fs::path file = home.root() / *GetParam().outcome;
    EXPECT_EQ(read_file(file), kDefaultsWritten);
    // Only the owner's read and write bits are required of the newly created target.
    EXPECT_EQ(permissions(file) & 0600u, 0600u);
    // No temporary file is left beside the target, nor beside the link.
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{file.filename().string()});
  } else {
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), GetParam().outcome.error());
    // A failed save creates nothing in the real folder.
    EXPECT_TRUE(entries(home.root() / "real").empty());
  }
  // The application folder holds only the link, with no temporary file beside it.
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

// Where the settings link is placed, relative to the temporary root.
const std::string kSettingsLink = "com.fennickworks.tavro/settings.json";

// Absolute, relative, linked-folder and two-link chain texts all end at real/tavro.json. A missing
// folder, a trailing slash and a two-link cycle fail with the errors that opening the link for
// writing gives.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveThroughDanglingLink,
    ::testing::Values(
        DanglingLinkCase{
            "Absolute", {{kSettingsLink, "{root}/real/tavro.json"}}, "real/tavro.json"},
        DanglingLinkCase{
            "RelativeToTheLinksFolder", {{kSettingsLink, "../real/tavro.json"}}, "real/tavro.json"},
        DanglingLinkCase{"ThroughALinkedFolder",
                         {{"via", "real"}, {kSettingsLink, "{root}/via/tavro.json"}},
                         "real/tavro.json"},
        DanglingLinkCase{"ChainOfLinks",
                         {{"hop", "real/tavro.json"}, {kSettingsLink, "../hop"}},
                         "real/tavro.json"},
        DanglingLinkCase{"TargetsFolderIsMissing",
                         {{kSettingsLink, "{root}/real/gone/tavro.json"}},
                         std::unexpected(std::string("No such file or directory (os error 2)"))},
        DanglingLinkCase{"TargetNamesAFolder",
                         {{kSettingsLink, "{root}/real/new/"}},
                         std::unexpected(std::string("Is a directory (os error 21)"))},
        DanglingLinkCase{
            "Loop",
            {{"hop", "com.fennickworks.tavro/settings.json"}, {kSettingsLink, "../hop"}},
            std::unexpected(std::string("Too many levels of symbolic links (os error 40)"))}),
    [](const auto& info) { return info.param.name; });

// ---- failures that need permission bits or resource limits ---------------------------------

// Runs `body` where permission bits apply: directly for an ordinary user; for root (who bypasses
// them) in a child process that has dropped to the unprivileged user 65534. The child's result
// comes back through a pipe. nullopt when the privileges cannot be dropped.
std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        const std::function<void()>& child_setup,
                                        bool drop_privileges) {
  int fds[2];
  // fds[0] is the read end and fds[1] the write end, and each process closes the end it does not
  // use.
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(fds[0]);
    // The groups and the gid must be dropped while still root, because after setuid the process
    // can no longer change them. Exit code 3 reports a failed drop.
    if (drop_privileges && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    // Runs after any drop of privileges, so limits set here apply to the body as the final user.
    if (child_setup) child_setup();
    const std::string result = body();
    const char* p = result.data();
    std::size_t left = result.size();
    // write may take only part of the buffer, hence the loop. Exit code 4 reports a failed write.
    // _exit is used so the forked child skips exit handlers and buffered output copied from the
    // parent.
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(4);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The read ends at EOF, which comes only once every write end is closed. The parent closed its
  // own copy just above, so the child's exit is what ends the read.
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed drop, a failed write, a signal or any other non-zero exit gives nullopt, so the
  // child's text is used only after a clean exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// Drops privileges only when running as root. An ordinary user already has permission bits
// enforced.
std::optional<std::string> run_restricted(const std::function<std::string()>& body) {
  return run_in_child(body, {}, true);
}

// Reduces the result to text that can cross the pipe: "ok" or the error text.
std::string save_outcome() {
  const auto saved = save_display_settings(default_display_settings());
  return saved ? std::string("ok") : saved.error();
}

// The unprivileged child must be able to reach the temporary tree.
void open_up(const TempConfigHome& home) {
  ::chmod(home.root().c_str(), 0777);
  // Creates the application folder, then opens it to every user so the unprivileged child can
  // reach it.
  fs::create_directories(home.app_dir());
  ::chmod(home.app_dir().c_str(), 0777);
}

TEST(SaveSettingsRestricted, ReadOnlyFileInAWritableDirectoryIsRefusedAndKept) {
  // The directory would let a rename replace the file; the save must still refuse, as an
  // in-place write would.
  TempConfigHome home;
  open_up(home);
  write_file(home.settings_path(), "old");
  // The file is read-only for everyone, although the folder is writable.
  ASSERT_EQ(::chmod(home.settings_path().c_str(), 0444), 0);
  const auto outcome = run_restricted(save_outcome);
  // Skipped rather than failed where privileges cannot be dropped.
  if (!outcome) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*outcome, "Permission denied (os error 13)");
  EXPECT_EQ(read_file(home.settings_path()), "old");
  // The refused save leaves the file's bytes, its mode, and no temporary file.
  EXPECT_EQ(permissions(home.settings_path()), 0444u);
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettingsRestricted, ReadOnlyDirectoryWithoutFileIsRefused) {
  TempConfigHome home;
  open_up(home);
  // With no file and a read-only folder, there is nowhere to create either the file or a
  // temporary.
  ASSERT_EQ(::chmod(home.app_dir().c_str(), 0555), 0);
  const auto outcome = run_restricted(save_outcome);
  if (!outcome) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*outcome, "Permission denied (os error 13)");
  // The refused save leaves the folder empty.
  EXPECT_TRUE(entries(home.app_dir()).empty());
}

TEST(SaveSettingsRestricted, ReadOnlyDirectoryWithAWritableFileStillSaves) {
  // An in-place write would succeed here, so the save does too (writing in place).
  TempConfigHome home;
  open_up(home);
  write_file(home.settings_path(), "old");
  ASSERT_EQ(::chmod(home.settings_path().c_str(), 0666), 0);
  // The file is set writable before the folder is made read-only.
  ASSERT_EQ(::chmod(home.app_dir().c_str(), 0555), 0);
  const auto outcome = run_restricted(save_outcome);
  if (!outcome) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*outcome, "ok");
  EXPECT_EQ(read_file(home.settings_path()), kDefaultsWritten);
  // The write happens in place, with no temporary file in the read-only folder.
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettingsRestricted, UnreadableFileLoadsAsDefaults) {
  TempConfigHome home;
  open_up(home);
  write_file(home.settings_path(),
             R"({"display":{"width":1600,"height":900,"mode":"borderless"}})");
  // Root would still read a 0000 file, which is why the load runs in the restricted child.
  ASSERT_EQ(::chmod(home.settings_path().c_str(), 0000), 0);
  // The child returns the loaded record as page-form text, so it can cross the pipe and be
  // compared.
  const auto outcome = run_restricted([] { return settings_page_form(load_display_settings()); });
  if (!outcome) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(*outcome, settings_page_form(default_display_settings()));
}

TEST(SaveSettings, WriteFailureMidwayKeepsTheOldFileAndLeavesNoTemporary) {
  // A file-size limit of 10 bytes makes the second write fail after part of the text is out:
  // the situation (like a full disk) in which an in-place write would leave a short file.
  TempConfigHome home;
  const std::string old = R"({"display":{"width":1600,"height":900,"mode":"borderless"}})";
  write_file(home.settings_path(), old);
  ::chmod(home.settings_path().c_str(), 0666);
  // Runs as the current user (no privilege drop), so the 10-byte limit applies to the child alone.
  // SIGXFSZ is ignored in the child because, left at its default, an oversized write would kill
  // the child instead of failing with EFBIG.
  const auto outcome = run_in_child(
      save_outcome,
      [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are both 10 bytes, so the save cannot raise them again.
        const rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      },
      false);
  // ASSERT, because with no privilege drop a missing result means the child itself failed.
  ASSERT_TRUE(outcome.has_value());
  // The EFBIG text, passed through unchanged as the save's error.
  EXPECT_EQ(*outcome, "File too large (os error 27)");
  EXPECT_EQ(read_file(home.settings_path()), old);
  // The old file is intact, and the partly written temporary file is gone.
  EXPECT_EQ(entries(home.app_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace tavro
