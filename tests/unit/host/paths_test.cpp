// Path rules (POSIX and Windows) and the path operations' argument handling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/path_ops.hpp"
#include "host/common/paths.hpp"

namespace tavro::host {
namespace {

struct TextCase {
  std::string path;
  // Examples from the table: "/x/file.tar.gz" has extname ".gz" only; ".profile" has none; "file."
  // has "."; normalize collapses "//", folds ".." against earlier names, keeps a trailing slash
  // ("a/../" gives "./"), and never climbs above "/".
  std::string basename, dirname, extname, normalized;
};

// One row per path: what each text function makes of it.
const TextCase kTextCases[] = {
    // path              basename  dirname   extname  normalize
    {"", "", ".", "", "."},
    {"/", "", "/", "", "/"},
    {"//", "", "/", "", "/"},
    {"a", "a", ".", "", "a"},
    {"/a", "a", "/", "", "/a"},
    {"/a/b/", "b", "/a", "", "/a/b/"},
    {"/a//b//", "b", "/a", "", "/a/b/"},
    {"a/b", "b", "a", "", "a/b"},
    {"/x/file.tar.gz", "file.tar.gz", "/x", ".gz", "/x/file.tar.gz"},
    {"file.", "file.", ".", ".", "file."},
    {".profile", ".profile", ".", "", ".profile"},
    {"..", "..", ".", "", ".."},
    {"../..", "..", "..", "", "../.."},
    {"/..", "..", "/", "", "/"},
    {"/a/../..", "..", "/a/..", "", "/"},
    {"a/./b/../c", "c", "a/./b/..", "", "a/c"},
    {"a/..", "..", "a", "", "."},
    {"a/../", "..", "a", "", "./"},
    {"../a/../../b", "b", "../a/../..", "", "../../b"},
    {"/a.b/c", "c", "/a.b", "", "/a.b/c"},
    {"./", ".", ".", "", "./"},
    {"dir/.hidden.txt", ".hidden.txt", "dir", ".txt", "dir/.hidden.txt"},
    {"/é/ü.png", "ü.png", "/é", ".png", "/é/ü.png"},
};

// Each path goes through all four text functions, with the path in the trace.
TEST(Paths, TextFunctions) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    // Trailing separators are skipped first: "/a/b/" gives "b", and "/" gives "".
    EXPECT_EQ(paths::basename(c.path), c.basename);
    // A bare name's dirname is ".", and the root's dirname is the root itself.
    EXPECT_EQ(paths::dirname(c.path), c.dirname);
    EXPECT_EQ(paths::extname(c.path), c.extname);
    EXPECT_EQ(paths::normalize(c.path), c.normalized);
  }
}

TEST(Paths, IsAbsolute) {
  EXPECT_TRUE(paths::is_absolute("/"));
  // Any leading slash is absolute under POSIX rules, even a doubled one.
  EXPECT_TRUE(paths::is_absolute("//x"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("./a"));
  EXPECT_FALSE(paths::is_absolute("~/a"));
  // Under POSIX rules "C:/a" is a relative path whose first name is "C:".
  EXPECT_FALSE(paths::is_absolute("C:/a"));  // a drive letter means nothing here
}

struct ListCase {
  std::vector<std::string> parts;
  // joined is paths::join of the parts; resolved is paths::resolve of them against /work/cwd.
  std::string joined, resolved;  // resolved against /work/cwd
};

// join glues and normalizes, ignoring empty parts: {"a", "/b", "c"} joins to "a/b/c", while
// resolve restarts at the absolute "/b" and gives "/b/c" with no trailing slash; no parts give "."
// and the cwd.
const ListCase kListCases[] = {
    {{}, ".", "/work/cwd"},
    {{""}, ".", "/work/cwd"},
    {{"a", "b"}, "a/b", "/work/cwd/a/b"},
    {{"a", "", "b/"}, "a/b/", "/work/cwd/a/b"},
    {{"/a", "b", "../c"}, "/a/c", "/a/c"},
    {{"a", "/b", "c"}, "a/b/c", "/b/c"},  // join never restarts; resolve does
    {{"/a", "/b"}, "/a/b", "/b"},
    {{"..", "..", "x"}, "../../x", "/x"},
    {{"/", ".."}, "/", "/"},
    {{"a//", "//b"}, "a/b", "/b"},
};

TEST(Paths, JoinAndResolve) {
  for (const auto& c : kListCases) {
    std::string shown;
    // The parts are shown quoted so that empty strings are visible in the trace.
    for (const auto& p : c.parts) shown += "\"" + p + "\" ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(paths::join(c.parts), c.joined);
    // A fixed cwd keeps resolve independent of the process's working directory.
    EXPECT_EQ(paths::resolve(c.parts, "/work/cwd"), c.resolved);
  }
}

// ---- Windows rules ---------------------------------------------------------------------------

using paths::PathStyle;

// Under Windows rules both separators are read and normalize writes backslashes; "C:" normalizes
// to "C:.", ".." never rises above "C:\" but is kept in drive-relative "C:..\x", and
// "\\server\share" is a root that gains a trailing backslash while "\\server" alone is not.
const TextCase kWindowsTextCases[] = {
    // path                       basename  dirname  extname  normalize
    {"", "", ".", "", "."},
    {R"(C:\)", "", R"(C:\)", "", R"(C:\)"},
    {"C:/", "", "C:/", "", R"(C:\)"},
    {"C:", "", "C:", "", "C:."},
    {"C:x", "x", "C:", "", "C:x"},
    {R"(C:\a\b\)", "b", R"(C:\a)", "", R"(C:\a\b\)"},
    {R"(c:/a//b/../c.txt)", "c.txt", "c:/a//b/..", ".txt", R"(c:\a\c.txt)"},
    {R"(C:\..\..\x)", "x", R"(C:\..\..)", "", R"(C:\x)"},  // never above the drive's root
    {R"(C:..\x)", "x", "C:..", "", R"(C:..\x)"},           // drive-relative: its ".." is kept
    {R"(\a\..\..)", "..", R"(\a\..)", "", R"(\)"},
    {R"(\\server\share\dir\f.png)", "f.png", R"(\\server\share\dir)", ".png",
     R"(\\server\share\dir\f.png)"},
    {R"(\\server\share\f)", "f", R"(\\server\share\)", "", R"(\\server\share\f)"},
    {"//server/share/", "", "//server/share/", "", R"(\\server\share\)"},
    {R"(\\server\share)", "", R"(\\server\share)", "", R"(\\server\share\)"},
    {R"(\\server\share\..\x)", "x", R"(\\server\share\..)", "", R"(\\server\share\x)"},
    {R"(\\server)", "server", R"(\)", "", R"(\server)"},  // no share: not a UNC root
    {R"(a/b\c)", "c", "a/b", "", R"(a\b\c)"},
    {R"(a\..\..)", "..", R"(a\..)", "", ".."},
    {R"(..\a\)", "a", "..", "", R"(..\a\)"},
    {R"(a\..)", "..", "a", "", "."},
    {R"(a\..\)", "..", "a", "", R"(.\)"},
    {"file.", "file.", ".", ".", "file."},
    {R"(dir\.hidden.txt)", ".hidden.txt", "dir", ".txt", R"(dir\.hidden.txt)"},
    {R"(C:\é\ü.png)", "ü.png", R"(C:\é)", ".png", R"(C:\é\ü.png)"},
};

TEST(WindowsPaths, TextFunctions) {
  for (const auto& c : kWindowsTextCases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    // The style is passed on every call; without it the POSIX rules apply.
    EXPECT_EQ(paths::basename(c.path, PathStyle::windows), c.basename);
    EXPECT_EQ(paths::dirname(c.path, PathStyle::windows), c.dirname);
    EXPECT_EQ(paths::extname(c.path, PathStyle::windows), c.extname);
    EXPECT_EQ(paths::normalize(c.path, PathStyle::windows), c.normalized);
  }
}

TEST(WindowsPaths, IsAbsoluteMeansFullyQualified) {
  // Absolute means a drive letter with a separator, or a UNC path with a share; "C:", "C:x", "\x"
  // and "/x" are relative, and "1:" is not a drive.
  const std::pair<const char*, bool> cases[] = {
      {R"(C:\)", true}, {"c:/x", true}, {R"(\\srv\share)", true}, {"//srv/share/x", true},
      {"C:", false},    {"C:x", false}, {R"(\x)", false},         {"/x", false},
      {"x", false},     {"", false},    {R"(\\server)", false},   {R"(1:\x)", false},
  };
  for (const auto& [path, absolute] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(paths::is_absolute(path, PathStyle::windows), absolute);
  }
}

// resolve against C:\work\cwd: "\x" takes the drive of what stands before it, "c:x" matches the
// cwd's drive in any case and continues from the cwd, "D:x" starts at D's root, and a UNC share
// stops "..".
const ListCase kWindowsListCases[] = {
    // resolved against C:\work\cwd
    {{}, ".", R"(C:\work\cwd)"},
    {{""}, ".", R"(C:\work\cwd)"},
    {{"a", "b"}, R"(a\b)", R"(C:\work\cwd\a\b)"},
    {{"a", "", "b/"}, R"(a\b\)", R"(C:\work\cwd\a\b)"},
    {{R"(C:\a)", "b", R"(..\c)"}, R"(C:\a\c)", R"(C:\a\c)"},
    {{"a", R"(D:\b)", "c"}, R"(a\D:\b\c)", R"(D:\b\c)"},  // join never restarts; resolve does
    {{R"(\x)", "y"}, R"(\x\y)", R"(C:\x\y)"},             // the current drive's root
    {{R"(D:\d)", R"(\x)"}, R"(D:\d\x)", R"(D:\x)"},       // the drive of what stands before
    {{"c:x"}, "c:x", R"(C:\work\cwd\x)"},                 // the current drive, any case
    {{"D:x"}, "D:x", R"(D:\x)"},                          // another drive: from its root
    {{R"(D:\d)", "c:x"}, R"(D:\d\c:x)", R"(C:\work\cwd\x)"},
    {{R"(D:\d)", "d:x"}, R"(D:\d\d:x)", R"(D:\d\x)"},
    {{R"(\\srv\share)", "..", "x"}, R"(\\srv\share\x)", R"(\\srv\share\x)"},
    {{R"(\\srv\share)"}, R"(\\srv\share\)", R"(\\srv\share\)"},
    {{R"(\)", R"(\srv\share)"}, R"(\srv\share)", R"(C:\srv\share)"},  // no share made by joining
    {{R"(\\srv)", "share", "x"}, R"(\\srv\share\x)", R"(C:\srv\share\x)"},
    {{R"(C:\)", ".."}, R"(C:\)", R"(C:\)"},
    {{"a/", "/b"}, R"(a\b)", R"(C:\b)"},
    {{"..", "..", "..", "x"}, R"(..\..\..\x)", R"(C:\x)"},
};

TEST(WindowsPaths, JoinAndResolve) {
  for (const auto& c : kWindowsListCases) {
    std::string shown;
    for (const auto& p : c.parts) shown += "\"" + p + "\" ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(paths::join(c.parts, PathStyle::windows), c.joined);
    // The cwd is given in Windows form, so drive-relative parts can be matched against its drive.
    EXPECT_EQ(paths::resolve(c.parts, R"(C:\work\cwd)", PathStyle::windows), c.resolved);
  }
}

// ---- the operations --------------------------------------------------------------------------

PageReply call(std::string_view name, const std::string& args, PathStyle style = PathStyle::posix) {
  // A stub system: no environment variables, every path a directory, no readable files, one known
  // folder and a fixed identifier.
  DirectorySystem system;
  system.env = [](std::string_view) { return std::nullopt; };
  system.is_directory = [](const std::string&) { return true; };
  system.read_file = [](const std::string&) { return std::nullopt; };
  system.style = style;
  system.known_folder = [](WindowsFolder) { return std::string(R"(C:\Users\u)"); };
  system.identifier = "com.example.app";
  // The cwd matches the chosen style, so path.resolve answers "/cwd/x" or "C:\cwd\x".
  const PathContext context{system, style == PathStyle::windows ? R"(C:\cwd)" : "/cwd"};
  const PagePayload payload = nlohmann::json::parse(args);
  // run_path_operation returns nothing for a name that is not a path operation; that case is
  // mapped to a marker error so the tables can expect it.
  auto reply = run_path_operation(Args(payload, name), context);
  if (!reply) return std::unexpected(std::string("not a path operation"));
  return *reply;
}

std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
  // Expected argument errors use the same formatter the operations use, with the key, the command
  // and the detail.
  return invalid_args_text(key, command, detail);
}

struct OpCase {
  std::string name, args;
  PageReply reply;
};

// Replies are JSON text, so strings keep their quotes and is_absolute answers "false"; errors
// cover a missing key, a wrong type, a NUL character, a non-list, a null element and an unknown
// directory name, where "Home" fails because the names are matched as written.
const OpCase kOpCases[] = {
    {"path.basename", R"({"path":"/a/b.png"})", JsonText{R"("b.png")"}},
    {"path.dirname", R"({"path":"/a/b.png"})", JsonText{R"("/a")"}},
    {"path.extname", R"({"path":"/a/b.png"})", JsonText{R"(".png")"}},
    {"path.normalize", R"({"path":"/a/./b/../c"})", JsonText{R"("/a/c")"}},
    {"path.is_absolute", R"({"path":"a"})", JsonText{"false"}},
    {"path.join", R"({"paths":["a","b"]})", JsonText{R"("a/b")"}},
    {"path.resolve", R"({"paths":["x"]})", JsonText{R"("/cwd/x")"}},
    {"path.basename", R"({})",
     std::unexpected(
         arg_error("path", "path.basename", "command path.basename missing required key path"))},
    {"path.basename", R"({"path":7})",
     std::unexpected(
         arg_error("path", "path.basename", "invalid type: integer 7, expected a string"))},
    {"path.dirname", R"({"path":"a\u0000b"})",
     std::unexpected(arg_error("path", "path.dirname", "a path cannot contain a NUL character"))},
    {"path.join", R"({"paths":"a/b"})",
     std::unexpected(arg_error("paths", "path.join",
                               R"(invalid type: string "a/b", expected a list of strings)"))},
    {"path.resolve", R"({"paths":["a",null]})",
     std::unexpected(arg_error("paths", "path.resolve", "invalid type: null, expected a string"))},
    {"path.resolve_directory", R"({"directory":"Home"})",
     std::unexpected(arg_error(
         "directory", "path.resolve_directory",
         R"(unknown directory "Home", expected one of home, config, data, local_data, cache, )"
         "log, app_config, app_data, app_local_data, app_cache, app_log, desktop, documents, "
         "downloads, pictures, music, videos, public, templates, runtime, temp, resources"))},
    {"path.nothing", "{}", std::unexpected(std::string("not a path operation"))},
};

TEST(PathOperations, RepliesAndArgumentErrors) {
  for (const auto& c : kOpCases) {
    SCOPED_TRACE(c.name + " " + c.args);
    // The whole reply is compared, value or error, so an error text must match word for word.
    EXPECT_EQ(call(c.name, c.args), c.reply);
  }
}

// The same operations on a Windows system: its rules, its folders.
const OpCase kWindowsOpCases[] = {
    {"path.basename", R"({"path":"C:\\a\\b.png"})", JsonText{R"("b.png")"}},
    {"path.dirname", R"({"path":"C:\\a\\b.png"})", JsonText{R"("C:\\a")"}},
    {"path.extname", R"({"path":"C:/a/b.png"})", JsonText{R"(".png")"}},
    {"path.normalize", R"({"path":"C:/a/./b/../c"})", JsonText{R"("C:\\a\\c")"}},
    {"path.is_absolute", R"({"path":"\\\\srv\\share\\x"})", JsonText{"true"}},
    {"path.is_absolute", R"({"path":"/a"})", JsonText{"false"}},
    {"path.join", R"({"paths":["a","b"]})", JsonText{R"("a\\b")"}},
    {"path.resolve", R"({"paths":["x"]})", JsonText{R"("C:\\cwd\\x")"}},
    {"path.resolve_directory", R"({"directory":"app_config"})",
     JsonText{R"("C:\\Users\\u\\com.example.app")"}},
    {"path.resolve_directory", R"({"directory":"runtime"})",
     std::unexpected(
         std::string("the runtime directory is not available: Windows has no runtime directory"))},
};

// On Windows, app_config is the known folder joined with the identifier, and runtime is refused
// with a plain error rather than an argument error.
TEST(PathOperations, OnWindows) {
  for (const auto& c : kWindowsOpCases) {
    SCOPED_TRACE(c.name + " " + c.args);
    EXPECT_EQ(call(c.name, c.args, PathStyle::windows), c.reply);
  }
}

}  // namespace
}  // namespace tavro::host
