// The settings file on Windows: the roaming application-data known folder of the test run's Wine
// prefix, and the wide-character file I/O behind load and save.

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_io.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// The exact bytes of a default save: two-space indent, LF line ends and a final newline, 84 bytes
// as the first-save test checks.
constexpr char kDefaultFile[] =
    "{\n  \"display\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"mode\": \"windowed\"\n"
    "  }\n}\n";

// Asks the shell for the roaming application-data folder. The returned buffer belongs to the
// caller and is freed with CoTaskMemFree, so it is copied into the path first.
fs::path roaming_folder() {
  PWSTR folder = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder), S_OK);
  fs::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

// Reads the whole file in binary mode so CR bytes would show. A missing file gives an empty
// string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Clears the read-only attribute so that remove_all can delete a file a test marked read-only.
void make_writable(const fs::path& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An open handle on a file, as another program (an indexer, an antivirus, a live save) holds it.
class Holder {
 public:
  // Opens with the given access, share mode and disposition. On failure the handle is
  // INVALID_HANDLE_VALUE, which valid() reports.
  Holder(const fs::path& path, DWORD access, DWORD share, DWORD disposition)
      : handle_(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { release(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes at most once and marks the handle invalid, so the destructor after an explicit release
  // does nothing.
  void release() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

void write_bytes(const fs::path& path, std::string_view bytes) {
  // The stream is a temporary, so the bytes are written and the file closed at the end of the
  // statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every test starts without the application's folder and leaves none behind.
class SettingsFileWin32 : public ::testing::Test {
 protected:
  void SetUp() override { remove_app_dir(); }
  void TearDown() override { remove_app_dir(); }

  // Both are derived from the known folder on each call, the same place settings_file_path is
  // expected to resolve to.
  static fs::path app_dir() { return roaming_folder() / "com.fennickworks.tavro"; }
  static fs::path file() { return app_dir() / "settings.json"; }

  // Errors are collected in ec and ignored, so a missing folder is no failure. The read-only
  // attribute is cleared first, or the read-only test's file could not be removed.
  static void remove_app_dir() {
    std::error_code ec;
    if (fs::exists(file(), ec)) make_writable(file());
    fs::remove_all(app_dir(), ec);
  }
};

TEST_F(SettingsFileWin32, PathIsInTheRoamingKnownFolder) {
  const auto path = settings_file_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, roaming_folder() / "com.fennickworks.tavro" / "settings.json");
  // Wine's roaming folder, as Windows names it: C:\users\<name>\AppData\Roaming.
  EXPECT_NE(path->wstring().find(L"\\AppData\\Roaming\\com.fennickworks.tavro\\"),
            std::wstring::npos)
      << path->string();
}

TEST_F(SettingsFileWin32, FirstSaveCreatesTheFolderAndWritesTheDefaultsExactly) {
  // With no folder yet, load falls back to the defaults, and the save after it has to create the
  // folder.
  EXPECT_EQ(load_display_settings(), default_display_settings());
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  const std::string bytes = read_bytes(file());
  // The exact size is checked first: CRLF line ends would add one byte for each of the 7 newlines,
  // giving 91.
  EXPECT_EQ(bytes.size(), 84u);
  EXPECT_EQ(bytes, kDefaultFile);  // LF line ends: written in binary, no CR added
}

TEST_F(SettingsFileWin32, SaveReplacesTheContentAndLeavesNoTemporaryFile) {
  const DisplaySettings wide{1920, 1080, "fullscreen"};
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  ASSERT_TRUE(save_display_settings(wide).has_value());
  EXPECT_EQ(load_display_settings(), wide);
  std::size_t entries = 0;
  // Counts every entry in the application folder. Only settings.json may remain, so a leftover
  // temporary would make the count 2.
  for (const auto& entry : fs::directory_iterator(app_dir())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsFileWin32, NonAsciiPathsStayWide) {
  // Nested folders and a file whose names are all non-ASCII check that paths stay wide from
  // creation through the atomic write and the read.
  const fs::path dir = app_dir() / L"\u00e9t\u00e9 \u6e38\u620f" / L"\u0394";
  ASSERT_TRUE(settings_io::make_directories(dir).has_value());
  const fs::path target = dir / L"\u8a2d\u5b9a.json";
  ASSERT_TRUE(settings_io::write_file_atomically(target, "\xe2\x80\xa6").has_value());
  EXPECT_EQ(settings_io::read_file(target), std::optional<std::string>("\xe2\x80\xa6"));
}

TEST_F(SettingsFileWin32, ReadGivesNothingForAFolderOrAMissingFile) {
  // make_directories on the settings path puts a folder where the file belongs.
  ASSERT_TRUE(settings_io::make_directories(file()).has_value());  // a folder in the file's place
  EXPECT_EQ(settings_io::read_file(file()), std::nullopt);
  EXPECT_EQ(settings_io::read_file(app_dir() / "absent.json"), std::nullopt);
  // A settings path that cannot be read as a file makes load fall back to the defaults rather than
  // fail.
  EXPECT_EQ(load_display_settings(), default_display_settings());
}

// The I/O failure text: the system's message, then " (os error N)" with the Windows error code.
void expect_os_error(const Status& outcome, int code) {
  ASSERT_FALSE(outcome.has_value());
  // For ERROR_ACCESS_DENIED (5) the expected suffix is " (os error 5)".
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  const std::string& text = outcome.error();
  // The text must be longer than the suffix, so some system message has to come before it.
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
  // No CR or LF may remain, so the line break that ends the system's message text must have been
  // trimmed.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(SettingsFileWin32, SaveOntoAFolderFailsWithAccessDenied) {
  ASSERT_TRUE(settings_io::make_directories(file()).has_value());
  // Saving onto a folder must fail with access denied and must leave the folder in place.
  expect_os_error(save_display_settings(default_display_settings()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsFileWin32, SaveOntoAReadOnlyFileFailsAndKeepsIt) {
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  // Marks the saved file read-only. TearDown clears the attribute again through remove_app_dir.
  ASSERT_TRUE(::SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY));
  expect_os_error(save_display_settings({1600, 900, "borderless"}), ERROR_ACCESS_DENIED);
  // The refused save must leave the previous bytes untouched.
  EXPECT_EQ(read_bytes(file()), kDefaultFile);
}

TEST_F(SettingsFileWin32, FolderBlockedByAFileFails) {
  ASSERT_TRUE(settings_io::make_directories(app_dir()).has_value());
  std::ofstream(app_dir() / "blocker", std::ios::binary) << "x";
  // A folder below a regular file cannot be created. Only the os error suffix is checked, not a
  // particular code.
  const Status made = settings_io::make_directories(app_dir() / "blocker" / "below");
  ASSERT_FALSE(made.has_value());
  EXPECT_NE(made.error().find(" (os error "), std::string::npos) << made.error();
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST_F(SettingsFileWin32, SaveRemovesTemporariesOfDeadSavesButNotOfALiveOne) {
  ASSERT_TRUE(settings_io::make_directories(app_dir()).has_value());
  const fs::path dead_a = app_dir() / "settings.json.tmp-4242";
  const fs::path dead_b = app_dir() / "settings.json.tmp-Xy12Zq";
  const fs::path live = app_dir() / "settings.json.tmp-777";
  const fs::path unrelated = app_dir() / "other.json.tmp-1";
  for (const auto& path : {dead_a, dead_b, unrelated}) write_bytes(path, "{");
  // Share mode 0 refuses any other open, including for deletion, for as long as this handle lives,
  // so the save cannot remove the file.
  Holder writer(live, GENERIC_WRITE, 0, CREATE_ALWAYS);  // a save in progress elsewhere
  ASSERT_TRUE(writer.valid());

  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  EXPECT_EQ(read_bytes(file()), kDefaultFile);
  EXPECT_FALSE(fs::exists(dead_a));
  EXPECT_FALSE(fs::exists(dead_b));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(unrelated));
}

// The reader shares read and write but not delete, so replacing the file is refused until the
// holder closes. The save must keep retrying through the roughly 150 ms before the other thread
// releases it.
TEST_F(SettingsFileWin32, ReplaceWaitsBrieflyForAnotherHolderOfTheFile) {
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  const DisplaySettings wide{1920, 1080, "fullscreen"};
  // Read and write shared, delete not: a replace is refused until the holder lets go.
  Holder reader(file(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(reader.valid());
  // The release happens on another thread while the save blocks this one. It is joined before the
  // asserts so the thread never outlives reader.
  std::thread let_go([&] {
    ::Sleep(150);
    reader.release();
  });
  const auto saved = save_display_settings(wide);
  let_go.join();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(load_display_settings(), wide);
}

// The holder stays open for the whole save. The save must fail with an os error and leave the old
// file alone, with no temporary beside it.
TEST_F(SettingsFileWin32, ReplaceFailsWhenTheHolderKeepsTheFileAndLeavesNoTemporary) {
  ASSERT_TRUE(save_display_settings(default_display_settings()).has_value());
  Holder reader(file(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(reader.valid());
  const auto saved = save_display_settings(DisplaySettings{1920, 1080, "fullscreen"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
  // Released before the read-back and the count, so the file can be read and TearDown can remove
  // it.
  reader.release();
  EXPECT_EQ(read_bytes(file()), kDefaultFile);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(app_dir())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tavro
