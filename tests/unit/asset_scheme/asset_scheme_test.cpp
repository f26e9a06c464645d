/*
 * Tests for the handler behind the tavroasset scheme and its helpers. The AssetTree fixture builds
 * a private resource folder with files, look-alike folders and symbolic links. The tests send
 * requests through handle_asset_request and check the status, the body (or the file handed back
 * for large bodies) and the exact header list. Standalone tests cover the pieces it is built from:
 * asset_url_path takes the path out of a URL, asset_content_type maps a path ending to a type, and
 * asset_response with asset_may_run_scripts assembles the headers. expect_headers holds the one
 * rule on header order that every test checks against.
 */
#include "asset_scheme/asset_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent on every answer, whatever the status, so a 204, 400 or 404 must carry exactly this list and
// nothing more.
const Headers kFixedHeaders = {
    {"access-control-allow-origin", "*"},
    {"access-control-allow-methods", "GET, OPTIONS"},
    {"cache-control", "public, max-age=31536000, immutable"},
};

// What a document that could run scripts is served with: a sandbox without scripts.
const Headers kDocumentHeaders = {
    {"content-security-policy", "sandbox; script-src 'none'"},
    {"x-content-type-options", "nosniff"},
};

// The fixed headers in order, then "content-type" only when a type is expected; the sandbox
// after it for every type but the raster pictures.
void expect_headers(const AssetResponse& r, std::optional<std::string_view> content_type) {
  Headers expected = kFixedHeaders;
  if (content_type) {
    expected.emplace_back("content-type", std::string(*content_type));
    // Of the types the endings map to, only these two get the sandbox; asset_may_run_scripts is
    // checked directly against more types further down.
    if (*content_type == "image/svg+xml" || *content_type == "application/octet-stream") {
      expected.insert(expected.end(), kDocumentHeaders.begin(), kDocumentHeaders.end());
    }
  }
  // The vectors are compared whole, so an extra, missing, duplicated or reordered header fails the
  // test.
  EXPECT_EQ(r.headers, expected);
}

// Copies the bytes into a string so they compare directly with the Case bodies and print readably
// on failure.
std::string body_text(const AssetResponse& r) {
  return {r.body.begin(), r.body.end()};
}

// A fresh directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavro-asset-XXXXXX").string();
    // mkdtemp fills in the X's in place, which is why the pattern is a mutable string; without a
    // directory no test can run, so it aborts.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner all rights on the top folder again before removing it, since a test may have
    // changed its permissions; errors go to ec so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  // Not copyable, so exactly one object owns and removes each directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE in a void helper ends only this helper, not the calling test; the caller goes on
  // and fails on the body it reads instead.
  ASSERT_TRUE(out.good()) << path;
}

// resource/
//   bundled-public/   the asset root, with the files the cases below ask for
//   bundled-public-x/ a sibling whose name merely begins like the root
//   secret.png        outside the root
class AssetTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // resource_ is what the handler receives; the asset root bundled-public lies inside it, and
    // get never names the root itself.
    resource_ = dir_.path() / "resource";
    root_ = resource_ / "bundled-public";
    for (auto [name, content] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"cards/painted/a.png", "card a"},
             {"cards/x.png", "not admitted"},
             {"avatars/p.webp", "avatar"},
             {"brand/x.png", "brand x"},
             {"icons/x.png", "icon x"},
             {"icons/x.svg", "<svg/>"},
             {"icons/X.PNG", "icon capital X"},
             {"icons/a%20b.png", "percent twenty"},
             {"icons/a b.png", "a space"},
             {"icons/.png", "only an ending"},
             {"icons/noext", "no extension"},
             {"icons/f.gif", "gif"},
             {"icons/f.json", "{}"},
             {"icons/f.html", "<p>"},
             {"icons/f.jpg", "jpg"},
             {"icons/f.JPEG", "jpeg"},
             {"icons/f.ico", "ico"},
             {"icons/f.webp", "webp"},
             {"icons/empty.png", ""},
             {"icons/sub/deep.png", "deep"},
             {"Icons/x.png", "wrong case folder"},
             {"sub/favicon.ico", "not admitted"},
             {"bg-ingame.png", "bg"},
             {"bg-ingame-portrait.png", "bg portrait"},
             {"favicon.ico", "favicon"},
         }) {
      write(root_ / name, content);
    }
    write(resource_ / "secret.png", "secret");
    // A containment check done by comparing string prefixes would wrongly admit bundled-public-x,
    // and this file would show it.
    write(resource_ / "bundled-public-x" / "y.png", "sibling");
    // Link targets are relative to the link's own folder: icons/../../secret.png leads to
    // resource/secret.png, outside the root.
    fs::create_symlink("../../secret.png", root_ / "icons" / "outside.png");
    fs::create_symlink("../brand/x.png", root_ / "icons" / "inside.png");
    fs::create_symlink("../../bundled-public-x/y.png", root_ / "icons" / "sibling.png");
    fs::create_symlink("../brand", root_ / "icons" / "brand-dir");
    // up points at resource/, so icons/up/bundled-public/icons/x.png comes back inside the root
    // and is served, while icons/up/secret.png is not.
    fs::create_symlink("../..", root_ / "icons" / "up");
    // Points at nothing, so following it must end in a 404 rather than an error.
    fs::create_symlink("missing.png", root_ / "icons" / "dangling.png");
  }

  AssetResponse get(std::string_view path, std::string_view method = "GET") const {
    // Only the https host form is used here; EveryUrlFormReachesTheSameFile checks that the other
    // forms lead to the same file.
    return handle_asset_request(method, "https://tavroasset.localhost" + std::string(path),
                                resource_);
  }

  TempDir dir_;
  fs::path resource_;
  fs::path root_;
};

struct Case {
  std::string_view method;
  // Given without the host; get prepends it, so an empty path tests a URL that is only the
  // authority.
  std::string_view path;  // the URL's path, query and fragment as the page requests it
  std::uint16_t status;
  std::string_view body;  // expected on 200
  // Empty when the status is not 200, because refusals carry no content-type at all.
  std::string_view content_type;
};

// Lets gtest print a case readably in parameter names and in failure messages.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.method << " [" << c.path << "] -> " << c.status;
}

class AssetCases : public AssetTree, public ::testing::WithParamInterface<Case> {};

TEST_P(AssetCases, Answer) {
  const Case& c = GetParam();
  const AssetResponse r = get(c.path, c.method);
  EXPECT_EQ(r.status, c.status);
  // Only a 200 has a body and a content-type; every refusal, and OPTIONS too, must be empty and
  // carry the fixed headers alone.
  if (c.status == 200) {
    EXPECT_EQ(body_text(r), c.body);
    expect_headers(r, c.content_type);
  } else {
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
  }
}

// Some pairs show the order of the checks: /icons is refused by the allow-list (400), but /icons/
// passes it and then fails as a folder (404); likewise ..x.png is an ordinary name, not a parent
// step, so it reaches the file system and gets 404.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AssetCases,
    ::testing::Values(
        // OPTIONS is answered before the path is looked at, valid or not.
        Case{"OPTIONS", "/icons/x.png", 204, "", ""},
        Case{"OPTIONS", "/../../etc/passwd", 204, "", ""}, Case{"OPTIONS", "", 204, "", ""},
        Case{"OPTIONS", "/icons/missing.png", 204, "", ""},
        // Every other method is served like GET, HEAD with the body too.
        Case{"GET", "/icons/x.png", 200, "icon x", "image/png"},
        Case{"HEAD", "/icons/x.png", 200, "icon x", "image/png"},
        Case{"POST", "/icons/x.png", 200, "icon x", "image/png"},
        Case{"options", "/icons/x.png", 200, "icon x", "image/png"},
        Case{"BREW", "/cards/painted/a.png", 200, "card a", "image/png"},
        // Query and fragment are not part of the path.
        Case{"GET", "/cards/painted/a.png?v=2", 200, "card a", "image/png"},
        Case{"GET", "/cards/painted/a.png#top", 200, "card a", "image/png"},
        Case{"GET", "/icons/x.png?a#b", 200, "icon x", "image/png"},
        Case{"GET", "/icons/x.png#a?b", 200, "icon x", "image/png"},
        Case{"GET", "?/icons/x.png", 400, "", ""},
        // Every leading slash goes, then backslashes are slashes.
        Case{"GET", "//icons/x.svg", 200, "<svg/>", "image/svg+xml"},
        Case{"GET", "///icons/x.svg", 200, "<svg/>", "image/svg+xml"},
        Case{"GET", "/icons\\x.png", 200, "icon x", "image/png"},
        Case{"GET", "/\\icons/x.png", 400, "", ""},
        Case{"GET", "/\\\\server/icons/x.png", 400, "", ""},
        Case{"GET", "/C:/icons/x.png", 400, "", ""},
        // The allow-lists, byte for byte.
        Case{"GET", "/cards/x.png", 400, "", ""}, Case{"GET", "/cards/painted", 400, "", ""},
        Case{"GET", "/avatars/p.webp", 200, "avatar", "image/webp"},
        Case{"GET", "/brand/x.png", 200, "brand x", "image/png"},
        Case{"GET", "/Icons/x.png", 400, "", ""},
        Case{"GET", "/icons/X.PNG", 200, "icon capital X", "image/png"},
        Case{"GET", "/bg-ingame.png", 200, "bg", "image/png"},
        Case{"GET", "/bg-ingame-portrait.png", 200, "bg portrait", "image/png"},
        Case{"GET", "/favicon.ico", 200, "favicon", "image/x-icon"},
        Case{"GET", "/favicon.ico/", 400, "", ""}, Case{"GET", "/sub/favicon.ico", 400, "", ""},
        Case{"GET", "/bg-ingame.png.bak", 400, "", ""}, Case{"GET", "/secret.png", 400, "", ""},
        // Empty and single-dot components are dropped; two dots are refused even when harmless.
        Case{"GET", "/icons/./x.png", 200, "icon x", "image/png"},
        Case{"GET", "/icons//x.png", 200, "icon x", "image/png"},
        Case{"GET", "/icons/.//./x.png", 200, "icon x", "image/png"},
        Case{"GET", "/icons/../brand/x.png", 400, "", ""},
        Case{"GET", "/icons/..\\brand/x.png", 400, "", ""},
        Case{"GET", "/icons/sub/..", 400, "", ""}, Case{"GET", "/icons/..x.png", 404, "", ""},
        // No percent-decoding: %20 is three characters of the file name.
        Case{"GET", "/icons/a%20b.png", 200, "percent twenty", "image/png"},
        Case{"GET", "/icons/%2e%2e/brand/x.png", 404, "", ""},
        // Folders, missing files, an empty path.
        Case{"GET", "/icons/", 404, "", ""}, Case{"GET", "/icons", 400, "", ""},
        Case{"GET", "/cards/painted/", 404, "", ""}, Case{"GET", "/icons/sub", 404, "", ""},
        Case{"GET", "/icons/missing.png", 404, "", ""}, Case{"GET", "/", 400, "", ""},
        Case{"GET", "", 400, "", ""}, Case{"GET", "//", 400, "", ""},
        Case{"GET", "/icons/empty.png", 200, "", "image/png"},
        // Symbolic links: followed, then judged by where they lead.
        Case{"GET", "/icons/outside.png", 404, "", ""},
        Case{"GET", "/icons/inside.png", 200, "brand x", "image/png"},
        Case{"GET", "/icons/sibling.png", 404, "", ""},
        Case{"GET", "/icons/brand-dir/x.png", 200, "brand x", "image/png"},
        Case{"GET", "/icons/up/secret.png", 404, "", ""},
        Case{"GET", "/icons/up/bundled-public/icons/x.png", 200, "icon x", "image/png"},
        Case{"GET", "/icons/up/bundled-public", 404, "", ""},
        Case{"GET", "/icons/dangling.png", 404, "", ""},
        // The content type comes from the requested name's ending, never from the file.
        Case{"GET", "/icons/.png", 200, "only an ending", "image/png"},
        Case{"GET", "/icons/noext", 200, "no extension", "application/octet-stream"},
        Case{"GET", "/icons/f.gif", 200, "gif", "application/octet-stream"},
        Case{"GET", "/icons/f.json", 200, "{}", "application/octet-stream"},
        Case{"GET", "/icons/f.html", 200, "<p>", "application/octet-stream"},
        Case{"GET", "/icons/f.jpg", 200, "jpg", "image/jpeg"},
        Case{"GET", "/icons/f.JPEG", 200, "jpeg", "image/jpeg"},
        Case{"GET", "/icons/f.ico", 200, "ico", "image/x-icon"},
        Case{"GET", "/icons/f.webp", 200, "webp", "image/webp"}));

TEST_F(AssetTree, NulByteInThePathIsRefused) {
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL; as plain char pointers each string would end at it and
  // the case would test nothing.
  for (std::string_view url :
       {"https://tavroasset.localhost/icons/x.png\0"sv,
        "https://tavroasset.localhost/icons/\0/x.png"sv, "https://tavroasset.localhost/\0"sv}) {
    const AssetResponse r = handle_asset_request("GET", url, resource_);
    // The size tells the cases apart in the output, since the NUL makes the URLs print alike.
    EXPECT_EQ(r.status, 400) << url.size();
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
  }
}

TEST_F(AssetTree, EveryUrlFormReachesTheSameFile) {
  // Covers the custom scheme, a user and port in the authority, a fragment and a bare path; all
  // must reach the same file.
  for (std::string_view url : {
           "https://tavroasset.localhost/icons/x.png",
           "https://tavroasset.localhost/icons/x.png?v=2",
           "tavroasset://localhost/icons/x.png",
           "tavroasset://localhost/icons/x.png#frag",
           "https://user@tavroasset.localhost:443/icons/x.png",
           "/icons/x.png",
       }) {
    const AssetResponse r = handle_asset_request("GET", url, resource_);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(body_text(r), "icon x") << url;
  }
}

TEST_F(AssetTree, LargeBinaryFileIsServedWhole) {
  std::string bytes;
  // The pattern steps through every byte value, zero included (i = 2 gives 262 % 256 = 6), so any
  // text-mode or NUL handling in the read would change the body.
  for (std::size_t i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 131) % 256));
  write(root_ / "brand" / "big.png", bytes);
  const AssetResponse r = get("/brand/big.png");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(body_text(r), bytes);
  expect_headers(r, "image/png");
}

TEST_F(AssetTree, AFileOverTheMemoryLimitIsLeftInItsFileWithTheSameAnswer) {
  // Up to the limit the body is read whole; past it the engine reads the file as it goes, so two
  // requests for a 1 GiB file do not hold it twice in memory. Status and headers do not change.
  const struct {
    std::uint64_t size;
    bool in_file;
  } cases[] = {
      {kWholeBodyAtMost, false}, {kWholeBodyAtMost + 1, true}, {kWholeBodyAtMost * 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    write(root_ / "brand" / "big.svg", bytes);
    // The link is removed again at the end of each pass, because create_symlink fails when the
    // name already exists.
    fs::create_symlink("big.svg", root_ / "brand" / "link.svg");
    const AssetResponse r = get("/brand/link.svg");
    ASSERT_EQ(r.status, 200);
    expect_headers(r, "image/svg+xml");
    // Either body or file is set, never both, and status and headers match the in-memory case.
    if (c.in_file) {
      EXPECT_TRUE(r.body.empty());
      ASSERT_TRUE(r.file.has_value());
      // The final file, not the link the request named.
      EXPECT_EQ(r.file->path, fs::canonical(root_ / "brand" / "big.svg"));
      EXPECT_EQ(r.file->size, c.size);
    } else {
      EXPECT_FALSE(r.file.has_value());
      EXPECT_EQ(body_text(r), bytes);
    }
    fs::remove(root_ / "brand" / "link.svg");
  }
}

TEST_F(AssetTree, FileChangedBetweenRequestsIsReadAfresh) {
  // The second read must not come from a cache; the removal then shows that a file gone since the
  // last request gives a 404.
  EXPECT_EQ(body_text(get("/icons/x.png")), "icon x");
  write(root_ / "icons" / "x.png", "icon x, repainted");
  EXPECT_EQ(body_text(get("/icons/x.png")), "icon x, repainted");
  fs::remove(root_ / "icons" / "x.png");
  EXPECT_EQ(get("/icons/x.png").status, 404);
}

TEST_F(AssetTree, UnreadableFileIs404) {
  fs::permissions(root_ / "icons" / "x.png", fs::perms::none);
  // Under root the permission removal has no effect, so the direct check runs only for other
  // users.
  if (geteuid() != 0) {
    const AssetResponse r = get("/icons/x.png");
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
    return;
  }
  // Root reads any file, so ask from a child process that has given up root: a readable file
  // beside it is still served, which shows the 404 comes from the permission alone.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The group is set before the user, since after setuid the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const AssetResponse unreadable = get("/icons/x.png");
    const AssetResponse readable = get("/icons/f.gif");
    const bool ok = unreadable.status == 404 && unreadable.body.empty() &&
                    unreadable.headers == kFixedHeaders && readable.status == 200 &&
                    body_text(readable) == "gif";
    // _exit skips the parent's exit handlers and gtest teardown in the child; the exit code
    // carries the answer back to waitpid.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop root; 1: wrong answers";
}

TEST_F(AssetTree, FifoIsNotServed) {
  // Reading a FIFO would hold the thread answering it until a writer came along.
  ASSERT_EQ(mkfifo((root_ / "icons" / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(get("/icons/pipe.png").status, 404);
}

TEST_F(AssetTree, AssetRootReachedThroughASymlinkStillServes) {
  // The root is made canonical too, so an installed bundled-public that is itself a link works.
  const fs::path moved = dir_.path() / "elsewhere";
  fs::rename(root_, moved);
  // The old path becomes a link to the moved folder; outside.png still resolves outside, so the
  // containment check must use the resolved root.
  fs::create_symlink(moved, root_);
  EXPECT_EQ(body_text(get("/icons/x.png")), "icon x");
  EXPECT_EQ(get("/icons/outside.png").status, 404);
}

TEST_F(AssetTree, MissingAssetRootMakesEveryAdmittedPath404) {
  fs::remove_all(root_);
  for (std::string_view path :
       {"/icons/x.png", "/cards/painted/a.png", "/avatars/p.webp", "/brand/x.png", "/bg-ingame.png",
        "/bg-ingame-portrait.png", "/favicon.ico", "/icons/"}) {
    const AssetResponse r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
  }
  // The checks before the file system still decide first.
  EXPECT_EQ(get("/cards/x.png").status, 400);
  EXPECT_EQ(get("/icons/../brand/x.png").status, 400);
  EXPECT_EQ(get("/icons/x.png", "OPTIONS").status, 204);
}

TEST_F(AssetTree, AssetRootThatIsAFileIs404) {
  fs::remove_all(root_);
  // write makes the root's parent and then a plain file in the root's place.
  write(root_, "not a folder");
  EXPECT_EQ(get("/icons/x.png").status, 404);
}

TEST(AssetRequest, UnavailableResourceDirectory) {
  const std::optional<fs::path> none;
  // Without a resource folder, every path the checks admit becomes a 404, while refusals and
  // OPTIONS keep their usual answers.
  const Case cases[] = {
      {"GET", "/icons/x.png", 404, "", ""},
      {"GET", "/favicon.ico", 404, "", ""},
      {"GET", "/cards/x.png", 400, "", ""},
      {"GET", "/icons/../x.png", 400, "", ""},
      {"GET", "/", 400, "", ""},
      {"OPTIONS", "/icons/x.png", 204, "", ""},
  };
  for (const Case& c : cases) {
    const AssetResponse r =
        handle_asset_request(c.method, "https://tavroasset.localhost" + std::string(c.path), none);
    EXPECT_EQ(r.status, c.status) << c;
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
  }
}

TEST(UrlPath, TakesThePathAfterTheAuthority) {
  // Whatever follows the authority is kept unchanged, slashes and backslashes included; when a
  // query or fragment comes straight after the host the path is empty, and without an authority
  // the text after the scheme, or the whole string, is taken.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://tavroasset.localhost/icons/x.png?v=2", "/icons/x.png"},
      {"tavroasset://localhost/icons/x.png", "/icons/x.png"},
      {"https://tavroasset.localhost", ""},
      {"https://tavroasset.localhost?x=/icons/a.png", ""},
      {"https://tavroasset.localhost#/icons/a.png", ""},
      {"https://tavroasset.localhost//icons/x.svg", "//icons/x.svg"},
      {"https://tavroasset.localhost/icons\\x.png", "/icons\\x.png"},
      {"https://tavroasset.localhost/icons/a%20b.png", "/icons/a%20b.png"},
      {"https://tavroasset.localhost/icons/x.png#a?b", "/icons/x.png"},
      {"https://user@tavroasset.localhost:8443/brand/x.png", "/brand/x.png"},
      {"tavroasset:icons/x.png", "icons/x.png"},
      {"/icons/x.png", "/icons/x.png"},
      {"icons/x.png", "icons/x.png"},
      {"", ""},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(asset_url_path(url), path) << url;
}

TEST(AssetContentType, ByTheEndingOfTheWholePath) {
  // The ending is compared with ASCII capitals folded, so PnG matches; a trailing slash or a
  // second ending gives the generic type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"icons/a.png", "image/png"},
      {"icons/a.PNG", "image/png"},
      {"icons/a.PnG", "image/png"},
      {"icons/.png", "image/png"},
      {"icons/a.jpg", "image/jpeg"},
      {"icons/a.jpeg", "image/jpeg"},
      {"icons/a.JPEG", "image/jpeg"},
      {"favicon.ico", "image/x-icon"},
      {"icons/a.svg", "image/svg+xml"},
      {"icons/a.webp", "image/webp"},
      {"icons/a.gif", "application/octet-stream"},
      {"icons/a.json", "application/octet-stream"},
      {"icons/a.html", "application/octet-stream"},
      {"icons/a", "application/octet-stream"},
      {"icons/png", "application/octet-stream"},
      {"icons/a.png.txt", "application/octet-stream"},
      {"icons/a.png/", "application/octet-stream"},
      {"", "application/octet-stream"},
      // Only ASCII capitals are folded; other bytes are left as they are.
      {"icons/a.\xC3\x9F\x50NG", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(asset_content_type(path), type) << path;
}

TEST(AssetResponseBuilder, FixedHeadersFirstAndContentTypeLast) {
  // The body passes through unchanged and the content-type comes after the fixed headers.
  const AssetResponse with_type = asset_response(200, {1, 2, 3}, "image/png");
  EXPECT_EQ(with_type.status, 200);
  EXPECT_EQ(with_type.body, (std::vector<std::uint8_t>{1, 2, 3}));
  expect_headers(with_type, "image/png");

  for (std::uint16_t status : {204, 400, 404}) {
    // With no type there is neither a content-type nor a sandbox header.
    const AssetResponse r = asset_response(status, {}, std::nullopt);
    EXPECT_EQ(r.status, status);
    EXPECT_TRUE(r.body.empty());
    expect_headers(r, std::nullopt);
  }
}

TEST(AssetResponseBuilder, DocumentsThatCouldRunScriptsAreSandboxedPicturesAreNot) {
  // An SVG (or an unknown file) framed by any page must not run with the scheme's rights.
  const struct {
    std::string_view type;
    bool sandboxed;
  } cases[] = {
      {"image/svg+xml", true}, {"application/octet-stream", true},
      {"text/html", true},     {"image/png", false},
      {"image/jpeg", false},   {"image/x-icon", false},
      {"image/webp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The same flag decides whether the two document headers follow the content-type in the built
    // response.
    EXPECT_EQ(asset_may_run_scripts(c.type), c.sandboxed);
    Headers expected = kFixedHeaders;
    expected.emplace_back("content-type", std::string(c.type));
    if (c.sandboxed)
      expected.insert(expected.end(), kDocumentHeaders.begin(), kDocumentHeaders.end());
    EXPECT_EQ(asset_response(200, {1}, c.type).headers, expected);
  }
}

}  // namespace
}  // namespace tavro
