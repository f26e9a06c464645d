#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gtk/bridge_wire.hpp"
#include "host/gtk/web_extension/https_form.hpp"

namespace tavro::host::gtk {
namespace {

const std::vector<std::string> kSchemes = {"tavroasset", "other"};

struct RewriteCase {
  std::string uri;
  std::optional<std::string> target;
};

TEST(HttpsFormTarget, RewritesOnlyTheShellsPseudoHosts) {
  const std::vector<RewriteCase> cases = {
      {"https://tavroasset.localhost/icons/x.svg", "tavroasset://localhost/icons/x.svg"},
      {"https://tavroasset.localhost", "tavroasset://localhost/"},
      {"https://tavroasset.localhost?v=2", "tavroasset://localhost/?v=2"},
      {"https://tavroasset.localhost#top", "tavroasset://localhost/#top"},
      {"https://tavroasset.localhost/a?b#c", "tavroasset://localhost/a?b#c"},
      {"https://other.localhost/z", "other://localhost/z"},
      {"http://tavroasset.localhost/x", std::nullopt},
      {"https://tavroasset.localhost:8443/x", std::nullopt},
      {"https://tavroasset.localhost.example/x", std::nullopt},
      {"https://sub.tavroasset.localhost/x", std::nullopt},
      {"https://xtavroasset.localhost/x", std::nullopt},
      {"https://user@tavroasset.localhost/x", std::nullopt},
      {"https://unknown.localhost/x", std::nullopt},
      {"tavroasset://localhost/x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(https_form_target(c.uri, kSchemes), c.target) << c.uri;
  }
}

TEST(CommandName, DecodesThePercentEncodedPath) {
  EXPECT_EQ(command_name("/app.name"), "app.name");
  EXPECT_EQ(command_name("/weird%2Fname%3F%23%C3%A9"), "weird/name?#\xC3\xA9");
  EXPECT_EQ(command_name("/"), "");
  EXPECT_EQ(command_name("no-slash"), std::nullopt);
  EXPECT_EQ(command_name(nullptr), std::nullopt);
  EXPECT_EQ(command_name("/bad%FFutf8"), std::nullopt);
  EXPECT_EQ(command_name("/nul%00byte"), std::nullopt);
}

TEST(PageArguments, JsonBytesAndMalformedQueries) {
  auto json = page_arguments("ipc://localhost/x?j=%7B%22width%22%3A1920%7D", "x");
  ASSERT_TRUE(json);
  EXPECT_EQ(std::get<nlohmann::json>(*json), (nlohmann::json{{"width", 1920}}));

  auto none = page_arguments("ipc://localhost/x", "x");
  ASSERT_TRUE(none);
  EXPECT_EQ(std::get<nlohmann::json>(*none), nlohmann::json::object());

  // base64 of 00 FF 07, with its '+'/'/'/'=' percent-encoded as encodeURIComponent does
  auto bytes = page_arguments("ipc://localhost/x?b=AP8H", "x");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t>{0, 255, 7}));
  auto padded = page_arguments("ipc://localhost/x?b=%2B%2F8%3D", "x");
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*padded),
            (std::vector<std::uint8_t>{0xFB, 0xFF}));

  EXPECT_EQ(page_arguments("ipc://localhost/x?j=%7Bnot", "x").error(),
            "the arguments of command x are not valid JSON");
  for (const char* uri : {"ipc://localhost/x?q=1", "ipc://localhost/x?j", "ipc://localhost/x?",
                          "ipc://localhost/x?j=%00"}) {
    auto r = page_arguments(uri, "x");
    ASSERT_FALSE(r) << uri;
    EXPECT_EQ(r.error(), "the arguments of command x could not be read") << uri;
  }
}

TEST(PageOriginFromHeader, LocalForTheHostsSchemesRemoteWithAPathOtherwise) {
  const auto local = [](std::string_view s) { return s == "tavro" || s == "tavroasset"; };
  const struct {
    std::string header;
    PageOrigin::Kind kind;
    std::string url;
  } cases[] = {
      {"tavro://localhost", PageOrigin::Kind::local, ""},
      {"tavroasset://localhost", PageOrigin::Kind::local, ""},
      {"ipc://localhost", PageOrigin::Kind::remote, "ipc://localhost/"},
      {"http://127.0.0.1:3001", PageOrigin::Kind::remote, "http://127.0.0.1:3001/"},
      {"https://tavro.fennickworks.com", PageOrigin::Kind::remote,
       "https://tavro.fennickworks.com/"},
      {"null", PageOrigin::Kind::remote, "null/"},
  };
  for (const auto& c : cases) {
    const PageOrigin o = page_origin(c.header, local);
    EXPECT_EQ(o.kind, c.kind) << c.header;
    EXPECT_EQ(o.url, c.url) << c.header;
  }
}

}  // namespace
}  // namespace tavro::host::gtk
