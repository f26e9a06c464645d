// The shell's own origin: which file a path gets, and which addresses lie under the origin.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "host/common/shell_pages.hpp"

namespace tavro::host {
namespace {

// These bytes come back as the bodies of the 200 cases ("idx", "stop"), so changing them means
// changing those expected strings too.
constexpr std::array<std::uint8_t, 3> kIndex{'i', 'd', 'x'};
constexpr std::array<std::uint8_t, 4> kStopped{'s', 't', 'o', 'p'};

// One file in the front end and one among the window rules' pages, each with its own content type,
// so every hit shows which list served it.
StaticContext context() {
  StaticContext c;
  c.frontend.push_back(EmbeddedFile{"/index.html", "text/html", kIndex});
  c.window_rules.pages.push_back(
      EmbeddedFile{"/stopped.html", "text/html; charset=utf-8", kStopped});
  return c;
}

// Lookup is an exact match: the empty path gets the index file, while "/", another letter case and
// a trailing slash all fall through to 404.
TEST(ShellFiles, FrontEndThenOwnPagesElse404) {
  const StaticContext c = context();
  const struct {
    std::string path;
    std::uint16_t status;
    std::string body;
    std::string type;
  } cases[] = {
      {"", 200, "idx", "text/html"},
      {"/index.html", 200, "idx", "text/html"},
      {"/stopped.html", 200, "stop", "text/html; charset=utf-8"},
      {"/", 404, "", ""},
      {"/missing.html", 404, "", ""},
      {"/INDEX.html", 404, "", ""},
      {"/index.html/", 404, "", ""},
  };
  // A hit must carry exactly one header, content-type, holding the file's own type. A miss carries
  // no headers at all.
  for (const auto& c2 : cases) {
    const SchemeResponse r = shell_file_response(c, c2.path);
    EXPECT_EQ(r.status, c2.status) << c2.path;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c2.body) << c2.path;
    if (c2.type.empty()) {
      EXPECT_TRUE(r.headers.empty()) << c2.path;
    } else {
      ASSERT_EQ(r.headers.size(), 1U) << c2.path;
      EXPECT_EQ(r.headers[0].first, "content-type");
      EXPECT_EQ(r.headers[0].second, c2.type);
    }
  }
}

// Scheme and host are compared without case, and query and fragment are dropped. The bare origin
// gives an empty path rather than nullopt, while a port, a longer host, another host or plain http
// give nullopt.
TEST(ShellFiles, PathOfAnAddressUnderTheOrigin) {
  constexpr std::string_view origin = "https://tavro.localhost";
  const struct {
    std::string uri;
    std::optional<std::string> path;
  } cases[] = {
      {"https://tavro.localhost/index.html", "/index.html"},
      {"https://tavro.localhost/stopped.html?reason=x&address=y#top", "/stopped.html"},
      {"HTTPS://Tavro.LocalHost/index.html", "/index.html"},
      {"https://tavro.localhost/", "/"},
      {"https://tavro.localhost", ""},
      {"https://tavro.localhost?x", ""},
      {"https://tavro.localhost.evil.example/index.html", std::nullopt},
      {"https://tavro.localhost:8443/index.html", std::nullopt},
      {"https://tavroasset.localhost/brand/logo.png", std::nullopt},
      {"http://tavro.localhost/index.html", std::nullopt},
      {"https://tavro.fennickworks.com/steam", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result is converted to an owned string so that it can be compared with the expected
    // optional.
    const auto got = shell_path_of(c.uri, origin);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.path) << c.uri;
  }
}

}  // namespace
}  // namespace tavro::host
