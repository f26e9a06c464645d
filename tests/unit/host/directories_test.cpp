// Well-known directories from a made-up system: environment, existing folders and files.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/common/directories.hpp"

namespace tavro::host {
namespace {

// Gives resolve_directory a made-up system: environment variables, the folders that exist and file
// contents, all held in plain containers that tests edit before each get().
struct World {
  // std::less<> makes the comparator transparent, so find() below takes the string_view name
  // without building a std::string.
  std::map<std::string, std::string, std::less<>> env;
  std::set<std::string> dirs;
  std::map<std::string, std::string> files;

  // Each lambda captures this, so the returned DirectorySystem reads this World's current contents
  // and must not outlive it.
  DirectorySystem system() const {
    DirectorySystem s;
    s.env = [this](std::string_view n) -> std::optional<std::string> {
      auto it = env.find(n);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.is_directory = [this](const std::string& p) { return dirs.contains(p); };
    s.read_file = [this](const std::string& p) -> std::optional<std::string> {
      auto it = files.find(p);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    s.identifier = "com.example.app";
    // The trailing slash is dropped in the result: "resources" resolves to /opt/app.
    s.resource_dir = "/opt/app/";
    return s;
  }

  // An empty outer result means the name itself is not a directory name. It is mapped to "unknown"
  // so the tests can tell it apart from the per-name failure texts.
  std::expected<std::string, std::string> get(std::string_view name) const {
    auto r = resolve_directory(name, system());
    if (!r) return std::unexpected(std::string("unknown"));
    return *r;
  }
};

// Each line tests one rule. A trailing slash is dropped (Downloads). "$HOME/" and "$HOME" count as
// disabled (templates, public). An absolute path stands as written (documents). For a repeated key
// the later line wins (Pictures). Neither the unquoted MUSIC line nor the indented relative VIDEOS
// line is taken: both come back as not set.
const char kUserDirs[] = R"(# This file is written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_DOWNLOAD_DIR="$HOME/Downloads/"
XDG_TEMPLATES_DIR="$HOME/"
XDG_PUBLICSHARE_DIR="$HOME"
XDG_DOCUMENTS_DIR="/data/docs"
XDG_MUSIC_DIR=$HOME/Music
XDG_PICTURES_DIR="$HOME/Old"
XDG_PICTURES_DIR="$HOME/Pictures"
  XDG_VIDEOS_DIR="relative/Videos"
)";

// Every default XDG directory, its com.example.app subfolder and each folder named in kUserDirs
// exist, so every name in FromTheDefaults resolves. No music, videos or templates folder is
// needed, because those lines are never accepted.
World full() {
  World w;
  w.env = {{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", "/run/user/1"}};
  for (const char* d :
       {"/home/u", "/home/u/.config", "/home/u/.local/share", "/home/u/.cache",
        "/home/u/.local/state", "/home/u/.config/com.example.app",
        "/home/u/.local/share/com.example.app", "/home/u/.cache/com.example.app",
        "/home/u/.local/state/com.example.app", "/home/u/Desktop", "/home/u/Downloads",
        "/data/docs", "/home/u/Pictures", "/run/user/1", "/tmp", "/opt/app"}) {
    w.dirs.insert(d);
  }
  w.files["/home/u/.config/user-dirs.dirs"] = kUserDirs;
  return w;
}

// Builds the failure text the resolver is expected to give for a name and a reason.
std::string unavailable(const std::string& name, const std::string& why) {
  return "the " + name + " directory is not available: " + why;
}

// With no XDG_*_HOME set, every base comes from HOME. data and local_data both give .local/share,
// and log gives .local/state.
TEST(Directories, FromTheDefaults) {
  const World w = full();
  const std::pair<const char*, const char*> cases[] = {
      {"home", "/home/u"},
      {"config", "/home/u/.config"},
      {"data", "/home/u/.local/share"},
      {"local_data", "/home/u/.local/share"},
      {"cache", "/home/u/.cache"},
      {"log", "/home/u/.local/state"},
      {"app_config", "/home/u/.config/com.example.app"},
      {"app_data", "/home/u/.local/share/com.example.app"},
      {"app_local_data", "/home/u/.local/share/com.example.app"},
      {"app_cache", "/home/u/.cache/com.example.app"},
      {"app_log", "/home/u/.local/state/com.example.app"},
      {"desktop", "/home/u/Desktop"},
      {"downloads", "/home/u/Downloads"},
      {"documents", "/data/docs"},
      {"pictures", "/home/u/Pictures"},  // the last line for a key wins
      {"runtime", "/run/user/1"},
      {"temp", "/tmp"},
      {"resources", "/opt/app"},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(w.get(name), std::string(path));
  }
}

// A set, absolute XDG variable replaces its default, and a trailing slash is dropped (/cfg/ gives
// /cfg). The relative XDG_CACHE_HOME is skipped, so cache falls back to HOME. Only
// /s/com.example.app is added, not /s, and app_log still resolves.
TEST(Directories, FromTheEnvironment) {
  World w = full();
  w.env["XDG_CONFIG_HOME"] = "/cfg/";
  w.env["XDG_DATA_HOME"] = "/d";
  w.env["XDG_CACHE_HOME"] = "relative/cache";  // not absolute: ignored
  w.env["XDG_STATE_HOME"] = "/s";
  w.env["TMPDIR"] = "/scratch";
  for (const char* d : {"/cfg", "/d", "/s/com.example.app", "/scratch"}) w.dirs.insert(d);
  // user-dirs.dirs is looked up under the resolved config directory, so moving XDG_CONFIG_HOME
  // moves where the desktop entry is read from.
  w.files["/cfg/user-dirs.dirs"] = "XDG_DESKTOP_DIR=\"/desk\"\n";
  w.dirs.insert("/desk");
  EXPECT_EQ(w.get("config"), "/cfg");
  EXPECT_EQ(w.get("data"), "/d");
  EXPECT_EQ(w.get("cache"), "/home/u/.cache");
  EXPECT_EQ(w.get("app_log"), "/s/com.example.app");
  EXPECT_EQ(w.get("temp"), "/scratch");
  EXPECT_EQ(w.get("desktop"), "/desk");  // user-dirs.dirs is read from the config directory
}

// Each failure names the key or path that caused it, so the page can show why a directory is
// unavailable.
TEST(Directories, FailuresNameTheReason) {
  World w = full();
  const std::pair<const char*, std::string> cases[] = {
      {"music", unavailable("music", "XDG_MUSIC_DIR is not set in /home/u/.config/user-dirs.dirs")},
      {"videos",
       unavailable("videos", "XDG_VIDEOS_DIR is not set in /home/u/.config/user-dirs.dirs")},
      {"templates",
       unavailable("templates", "XDG_TEMPLATES_DIR is disabled in /home/u/.config/user-dirs.dirs")},
      {"public",
       unavailable("public", "XDG_PUBLICSHARE_DIR is disabled in /home/u/.config/user-dirs.dirs")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(w.get(name), std::unexpected(text));
  }
  // Named but not there: no fallback.
  w.dirs.erase("/home/u/Desktop");
  EXPECT_EQ(w.get("desktop"),
            std::unexpected(unavailable("desktop", "/home/u/Desktop does not exist")));
  w.dirs.erase("/home/u/.cache/com.example.app");
  EXPECT_EQ(w.get("app_cache"), std::unexpected(unavailable(
                                    "app_cache", "/home/u/.cache/com.example.app does not exist")));
  // With no files left, user-dirs.dirs cannot be read, and every user folder such as downloads
  // fails for that reason.
  w.files.clear();
  EXPECT_EQ(w.get("downloads"), std::unexpected(unavailable(
                                    "downloads", "/home/u/.config/user-dirs.dirs cannot be read")));
  w.env.erase("XDG_RUNTIME_DIR");
  EXPECT_EQ(w.get("runtime"), std::unexpected(unavailable(
                                  "runtime", "XDG_RUNTIME_DIR is not set to an absolute path")));
  // XDG_CACHE_HOME is unset here, so cache is built from HOME, and a relative HOME fails it.
  w.env["HOME"] = "home/u";
  EXPECT_EQ(w.get("cache"),
            std::unexpected(unavailable("cache", "HOME is not set to an absolute path")));
  // Names are matched exactly: "Cache" is not a known name.
  EXPECT_EQ(w.get("Cache"), std::unexpected(std::string("unknown")));
}

// resource_dir is an optional. Once it is reset, "resources" is still a known name, so the outer
// result can be dereferenced and carries the failure.
TEST(Directories, NoResourceFolder) {
  World w = full();
  auto s = w.system();
  s.resource_dir.reset();
  EXPECT_EQ(*resolve_directory("resources", s),
            std::unexpected(unavailable("resources", "the program's folder is unknown")));
}

// ---- Windows: the system's known folders -------------------------------------------------------

struct WindowsWorld {
  // Stands in for the system's known-folder lookup. A folder absent from this map is one the
  // system does not name.
  std::map<WindowsFolder, std::string> folders;
  std::set<std::string> dirs;

  DirectorySystem system() const {
    DirectorySystem s;
    // With the Windows style, every path comes from known_folder, and the separators and
    // qualification checks follow Windows rules.
    s.style = paths::PathStyle::windows;
    // Windows reads neither the environment nor any file.
    s.env = [](std::string_view) -> std::optional<std::string> {
      ADD_FAILURE();
      return "/x";
    };
    s.read_file = [](const std::string&) -> std::optional<std::string> {
      ADD_FAILURE();
      return "";
    };
    s.is_directory = [this](const std::string& p) { return dirs.contains(p); };
    s.known_folder = [this](WindowsFolder f) -> std::optional<std::string> {
      auto it = folders.find(f);
      if (it == folders.end()) return std::nullopt;
      return it->second;
    };
    s.identifier = "com.example.app";
    // The trailing backslash is dropped in the result, which is C:\Games\Tavro.
    s.resource_dir = R"(C:\Games\Tavro\)";
    return s;
  }

  std::expected<std::string, std::string> get(std::string_view name) const {
    auto r = resolve_directory(name, system());
    if (!r) return std::unexpected(std::string("unknown"));
    return *r;
  }
};

// Fills every known folder and adds the app subfolders and the resource folder, so each name in
// FromTheKnownFolders exists.
WindowsWorld windows_full() {
  WindowsWorld w;
  w.folders = {
      {WindowsFolder::profile, R"(C:\Users\u)"},
      {WindowsFolder::roaming_app_data, R"(C:\Users\u\AppData\Roaming)"},
      {WindowsFolder::local_app_data, R"(C:\Users\u\AppData\Local)"},
      {WindowsFolder::desktop, R"(C:\Users\u\Desktop)"},
      {WindowsFolder::documents, R"(D:\Docs\)"},
      {WindowsFolder::downloads, R"(C:\Users\u\Downloads)"},
      {WindowsFolder::pictures, R"(C:\Users\u\Pictures)"},
      {WindowsFolder::music, R"(C:\Users\u\Music)"},
      {WindowsFolder::videos, R"(C:\Users\u\Videos)"},
      {WindowsFolder::public_folder, R"(C:\Users\Public)"},
      {WindowsFolder::templates, R"(C:\Users\u\AppData\Roaming\Microsoft\Windows\Templates)"},
      {WindowsFolder::temp, R"(C:\Users\u\AppData\Local\Temp\)"},
  };
  for (const auto& [folder, path] : w.folders) {
    std::string dir = path;
    if (dir.back() == '\\') dir.pop_back();
    w.dirs.insert(dir);
  }
  for (const char* d : {R"(C:\Users\u\AppData\Roaming\com.example.app)",
                        R"(C:\Users\u\AppData\Local\com.example.app)", R"(C:\Games\Tavro)"}) {
    w.dirs.insert(d);
  }
  return w;
}

// config and data both map to Roaming. local_data, cache and log all map to Local. The app_* names
// add the identifier under these.
TEST(WindowsDirectories, FromTheKnownFolders) {
  const WindowsWorld w = windows_full();
  const std::pair<const char*, const char*> cases[] = {
      {"home", R"(C:\Users\u)"},
      {"config", R"(C:\Users\u\AppData\Roaming)"},
      {"data", R"(C:\Users\u\AppData\Roaming)"},
      {"local_data", R"(C:\Users\u\AppData\Local)"},
      {"cache", R"(C:\Users\u\AppData\Local)"},
      {"log", R"(C:\Users\u\AppData\Local)"},
      {"app_config", R"(C:\Users\u\AppData\Roaming\com.example.app)"},
      {"app_data", R"(C:\Users\u\AppData\Roaming\com.example.app)"},
      {"app_local_data", R"(C:\Users\u\AppData\Local\com.example.app)"},
      {"app_cache", R"(C:\Users\u\AppData\Local\com.example.app)"},
      {"app_log", R"(C:\Users\u\AppData\Local\com.example.app)"},
      {"desktop", R"(C:\Users\u\Desktop)"},
      {"documents", R"(D:\Docs)"},  // no trailing separator
      {"downloads", R"(C:\Users\u\Downloads)"},
      {"pictures", R"(C:\Users\u\Pictures)"},
      {"music", R"(C:\Users\u\Music)"},
      {"videos", R"(C:\Users\u\Videos)"},
      {"public", R"(C:\Users\Public)"},
      {"templates", R"(C:\Users\u\AppData\Roaming\Microsoft\Windows\Templates)"},
      {"temp", R"(C:\Users\u\AppData\Local\Temp)"},
      {"resources", R"(C:\Games\Tavro)"},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(w.get(name), std::string(path));
  }
}

// runtime fails on Windows whatever the folders. The other failures name the folder the system did
// not supply.
TEST(WindowsDirectories, FailuresNameTheReason) {
  WindowsWorld w = windows_full();
  EXPECT_EQ(w.get("runtime"),
            std::unexpected(unavailable("runtime", "Windows has no runtime directory")));
  w.folders.erase(WindowsFolder::music);
  EXPECT_EQ(w.get("music"),
            std::unexpected(unavailable("music", "the system names no Music folder")));
  // A path that is not fully qualified is treated as if the system named no folder at all, so
  // app_cache gets the "names no" text.
  w.folders[WindowsFolder::local_app_data] = R"(relative\Local)";  // not fully qualified
  EXPECT_EQ(w.get("app_cache"),
            std::unexpected(
                unavailable("app_cache", "the system names no local application-data folder")));
  w.dirs.erase(R"(C:\Users\u\AppData\Roaming\com.example.app)");
  EXPECT_EQ(w.get("app_config"),
            std::unexpected(unavailable(
                "app_config", R"(C:\Users\u\AppData\Roaming\com.example.app does not exist)")));
  // Matching is exact here too: "Home" is unknown.
  EXPECT_EQ(w.get("Home"), std::unexpected(std::string("unknown")));
}

}  // namespace
}  // namespace tavro::host
