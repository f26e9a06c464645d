// Path rules (POSIX) and the path operations' argument handling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/path_ops.hpp"
#include "host/common/paths.hpp"

namespace tavro::host {
namespace {

struct TextCase {
  std::string path;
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

TEST(Paths, TextFunctions) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(paths::basename(c.path), c.basename);
    EXPECT_EQ(paths::dirname(c.path), c.dirname);
    EXPECT_EQ(paths::extname(c.path), c.extname);
    EXPECT_EQ(paths::normalize(c.path), c.normalized);
  }
}

TEST(Paths, IsAbsolute) {
  EXPECT_TRUE(paths::is_absolute("/"));
  EXPECT_TRUE(paths::is_absolute("//x"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("./a"));
  EXPECT_FALSE(paths::is_absolute("~/a"));
  EXPECT_FALSE(paths::is_absolute("C:/a"));  // a drive letter means nothing here
}

struct ListCase {
  std::vector<std::string> parts;
  std::string joined, resolved;  // resolved against /work/cwd
};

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
    for (const auto& p : c.parts) shown += "\"" + p + "\" ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(paths::join(c.parts), c.joined);
    EXPECT_EQ(paths::resolve(c.parts, "/work/cwd"), c.resolved);
  }
}

// ---- the operations --------------------------------------------------------------------------

PageReply call(std::string_view name, const std::string& args) {
  DirectorySystem system;
  system.env = [](std::string_view) { return std::nullopt; };
  system.is_directory = [](const std::string&) { return true; };
  system.read_file = [](const std::string&) { return std::nullopt; };
  const PathContext context{system, "/cwd"};
  const PagePayload payload = nlohmann::json::parse(args);
  auto reply = run_path_operation(Args(payload, name), context);
  if (!reply) return std::unexpected(std::string("not a path operation"));
  return *reply;
}

std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
  return invalid_args_text(key, command, detail);
}

struct OpCase {
  std::string name, args;
  PageReply reply;
};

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
    EXPECT_EQ(call(c.name, c.args), c.reply);
  }
}

}  // namespace
}  // namespace tavro::host
