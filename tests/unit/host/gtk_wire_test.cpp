/*
 * Exercises the pure helpers between the web process and the GTK host. https_form_target maps an
 * https pseudo-host URI onto the matching custom scheme. command_name decodes the JSON string
 * literal naming a command and says whether it may be looked up. page_arguments reads a command's
 * arguments as JSON or raw bytes. page_origin sorts a document's origin into local or remote.
 * json_string_literal and wire_reply encode what goes back to the page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/routing.hpp"
#include "host/gtk/bridge_wire.hpp"
#include "host/gtk/web_extension/https_form.hpp"

namespace tavro::host::gtk {
namespace {

// Schemes whose "<scheme>.localhost" https host is rewritten; any listed scheme works, as "other"
// shows, while a name not in the list is left alone.
const std::vector<std::string> kSchemes = {"tavroasset", "other"};

struct RewriteCase {
  std::string uri;
  // nullopt means the URI is not one of the shell's pseudo-hosts and gets no rewrite.
  std::optional<std::string> target;
};

// A bare host gains "/" before any query or fragment; plain http, a port, extra or prefixed
// labels, user info, an unlisted scheme and an already custom URI are all refused.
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

// ---- command names -----------------------------------------------------------------------------

struct NameCase {
  std::string literal;  // as the web process sends it: JSON.stringify of the page's string
  // False when the page's value was not a string: its text form is kept for naming, but it is
  // never usable.
  bool is_text;
  // nullopt when the literal is not a valid JSON string literal at all.
  std::optional<std::string> text;
  // Whether the decoded name may be looked up as a command.
  bool usable;
};

TEST(CommandName, ExactNamesAndOnlyUtf8WithoutNulIsLookedUp) {
  const std::vector<NameCase> cases = {
      {R"("app.name")", true, "app.name", true},
      {"\"weird/name?#\xC3\xA9\"", true, "weird/name?#\xC3\xA9", true},
      {R"("a\"b\\c\/d\te")", true, "a\"b\\c/d\te", true},
      {R"("")", true, "", true},
      {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80", true},
      // NUL: kept for the refusal text, never looked up (a C string would end at it and read
      // "quit_app").
      {R"("quit_app\u0000x")", true, std::string("quit_app\0x", 10), false},
      // Lone surrogates keep their three-byte form, so the refusal names them as sent; a
      // conversion that dropped them would leave an admitted name.
      {R"("load_settings\ud800")", true, "load_settings\xED\xA0\x80", false},
      {R"("\udc00\ud800")", true, "\xED\xB0\x80\xED\xA0\x80", false},
      {R"("\ud800\u0041")", true,
       "\xED\xA0\x80"
       "A",
       false},
      // Not a string on the page's side: named by its text form, never looked up.
      {R"("42")", false, "42", false},
      {R"("load_settings")", false, "load_settings", false},
      // Not a JSON string literal at all.
      {"app.name", true, std::nullopt, false},
      {R"("open)", true, std::nullopt, false},
      {R"("a"b")", true, std::nullopt, false},
      {R"("\x")", true, std::nullopt, false},
      {R"("\u12")", true, std::nullopt, false},
      {"\"a\nb\"", true, std::nullopt, false},
      {"\"", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto name = command_name(c.literal, c.is_text);
    ASSERT_EQ(name.has_value(), c.text.has_value()) << c.literal;
    // Rejected literals have no text or usable flag to compare.
    if (!name) continue;
    EXPECT_EQ(name->text, *c.text) << c.literal;
    EXPECT_EQ(name->usable, c.usable) << c.literal;
  }
}

// ---- arguments ---------------------------------------------------------------------------------

TEST(PageArguments, JsonAndBytes) {
  // 'j' selects JSON; the third argument is the command name, which appears only in error texts
  // (see MalformedInput).
  auto json = page_arguments('j', R"({"width":1920})", "x");
  ASSERT_TRUE(json);
  EXPECT_EQ(std::get<nlohmann::json>(*json), (nlohmann::json{{"width", 1920}}));

  // JSON null is valid arguments, unlike empty text.
  auto null = page_arguments('j', "null", "x");
  ASSERT_TRUE(null);
  EXPECT_TRUE(std::get<nlohmann::json>(*null).is_null());

  // 'b' hands the bytes over unchanged, NUL and 0xFF included.
  const std::string raw("\x00\xFF\x07", 3);
  auto bytes = page_arguments('b', raw, "x");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t>{0, 255, 7}));
  // Empty bytes are accepted, whereas empty text under 'j' is refused as invalid JSON.
  auto empty = page_arguments('b', "", "x");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(*empty).empty());
}

// Unlike command_name, which keeps a lone surrogate's three-byte form, arguments turn each
// unpaired surrogate into U+FFFD, so values in the parsed JSON are valid UTF-8.
TEST(PageArguments, EscapedLoneSurrogatesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string json;
    std::string mode;
  } cases[] = {
      {R"({"mode":"\ud800"})", fffd},
      {R"({"mode":"\uDFFF"})", fffd},
      {R"({"mode":"a\udc00\ud800b"})", "a" + fffd + fffd + "b"},
      {R"({"mode":"\ud800\u0041"})", fffd + "A"},
      {R"({"mode":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"mode":"\ud83d\ud83d\ude00"})", fffd + "\xF0\x9F\x98\x80"},
      // An escaped backslash followed by "ud800" is text, not an escape.
      {R"({"mode":"\\ud800"})", "\\ud800"},
      {R"({"mode":"\\\ud800"})", "\\" + fffd},
      {R"({"mode":"\u0000"})", std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    auto args = page_arguments('j', c.json, "save_settings");
    // The error text is printed so a failing case shows why parsing refused it.
    ASSERT_TRUE(args) << c.json << ": " << args.error();
    EXPECT_EQ(std::get<nlohmann::json>(*args).at("mode").get<std::string>(), c.mode) << c.json;
  }
  // Escapes in member names are read the same way.
  auto key = page_arguments('j', R"({"\ud800":1})", "x");
  // Member names go through the same surrogate replacement as values.
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::get<nlohmann::json>(*key).contains(fffd));
}

TEST(PageArguments, MalformedInput) {
  EXPECT_EQ(page_arguments('j', "{not", "x").error(),
            "the arguments of command x are not valid JSON");
  EXPECT_EQ(page_arguments('j', "", "x").error(), "the arguments of command x are not valid JSON");
  // A raw 0xFF byte inside a string is not UTF-8, so the whole text is refused as JSON.
  EXPECT_EQ(page_arguments('j', "{\"a\":\"\xFF\"}", "x").error(),
            "the arguments of command x are not valid JSON");
  // An unknown tag gets its own message, distinct from invalid JSON.
  EXPECT_EQ(page_arguments('q', "{}", "x").error(), "the arguments of command x could not be read");
}

// ---- origins -----------------------------------------------------------------------------------

TEST(PageOriginOfTheDocument, LocalForTheHostsSchemesRemoteWithAPathOtherwise) {
  const std::vector<std::string> schemes = {"tavro", "tavroasset"};
  const auto local = [&](std::string_view origin) {
    // HttpsForm::not_served makes the https pseudo-host count as remote, since such a document did
    // not come from the custom scheme.
    return is_shell_address(origin, schemes, HttpsForm::not_served);
  };
  const struct {
    std::string origin;
    PageOrigin::Kind kind;
    std::string url;
  } cases[] = {
      {"tavro://localhost", PageOrigin::Kind::local, ""},
      {"tavroasset://localhost", PageOrigin::Kind::local, ""},
      {"other://localhost", PageOrigin::Kind::remote, "other://localhost/"},
      {"http://127.0.0.1:3001", PageOrigin::Kind::remote, "http://127.0.0.1:3001/"},
      {"https://tavro.fennickworks.com", PageOrigin::Kind::remote,
       "https://tavro.fennickworks.com/"},
      // The engine never serves the https form itself: such a document came from the loopback.
      {"https://tavroasset.localhost", PageOrigin::Kind::remote, "https://tavroasset.localhost/"},
      {"null", PageOrigin::Kind::remote, "null/"},
      {"", PageOrigin::Kind::remote, "/"},
  };
  for (const auto& c : cases) {
    // Local origins get an empty url; remote ones get the origin with "/" appended, so "null"
    // becomes "null/" and "" becomes "/".
    const PageOrigin o = page_origin(c.origin, local);
    EXPECT_EQ(o.kind, c.kind) << c.origin;
    EXPECT_EQ(o.url, c.url) << c.origin;
  }
}

// ---- replies -----------------------------------------------------------------------------------

TEST(JsonStringLiteral, EscapesWhatJsonNeedsAndKeepsLoneSurrogates) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"missing window", R"("missing window")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\x01", R"("line\u000abreak\u0001")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"x\xED\xA0\x80y", R"("x\ud800y")"},
      {"\xED\xBF\xBF", R"("\udfff")"},
      // Not UTF-8: each stray byte becomes U+FFFD, so the reply is always valid text.
      {"\xFF", R"("\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_literal(c.text), c.literal) << c.text;
}

TEST(JsonStringLiteral, NamesComeBackAsSent) {
  // The refusal text carries the name the page sent: decoding and encoding give it back.
  for (const char* literal : {R"("app.name")", R"("a\u0000b")", R"("\ud800")",
                              R"("x\udc00\ud800y")", R"("\ud83d\ude00 \u00e9")"}) {
    // Decodes each literal, re-encodes the text and decodes again; the text must match, NUL and
    // lone surrogates included.
    const auto name = command_name(literal, true);
    ASSERT_TRUE(name) << literal;
    const auto again = command_name(json_string_literal(name->text), true);
    ASSERT_TRUE(again) << literal;
    EXPECT_EQ(again->text, name->text) << literal;
  }
}

TEST(WireReply, JsonValueOrFailureText) {
  // JSON text on success is passed through as the resolved value.
  const WireReply ok = wire_reply(JsonText{R"({"display":{}})"});
  EXPECT_TRUE(ok.resolved);
  EXPECT_EQ(ok.json, R"({"display":{}})");
  // Empty success text resolves to JSON null.
  const WireReply empty = wire_reply(JsonText{""});
  EXPECT_TRUE(empty.resolved);
  EXPECT_EQ(empty.json, "null");
  const WireReply failed = wire_reply(
      PageReply(std::unexpected(std::string("Command \xED\xA0\x80 not allowed by ACL"))));
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.json, R"("Command \ud800 not allowed by ACL")");
}

}  // namespace
}  // namespace tavro::host::gtk
