// UrlPattern through its public interface: the patterns the access policy compiles at start-up,
// long inputs, groups, and construction errors.

#include <gtest/gtest.h>

#include <string>

#include "url/urlpattern.hpp"

using tavro::url::UrlPattern;
using tavro::url::UrlPatternInit;

namespace {

// Any pattern that fails to compile is reported with its error text, then the whole test binary is
// aborted, because dereferencing an empty result below would be undefined behaviour. The error is
// read only when the result is empty.
UrlPattern compile(std::string_view pattern) {
  auto p = UrlPattern::create(pattern);
  EXPECT_TRUE(p.has_value()) << pattern << ": " << (p ? "" : p.error());
  if (!p) std::abort();
  return *p;
}

}  // namespace

// Each row checks one URL against all three patterns at once, so a row shows which single origin,
// if any, it belongs to. Inputs are canonicalised before matching: an upper-case host with the
// explicit default port 443 still matches the https pattern.
TEST(UrlPatternPolicy, RemotePatternsMatchOnlyTheirOrigin) {
  const UrlPattern game = compile("https://tavro.fennickworks.com/*");
  const UrlPattern dev_name = compile("http://localhost:3001/*");
  const UrlPattern dev_ip = compile("http://127.0.0.1:3001/*");
  struct Case {
    const char* url;
    bool game, dev_name, dev_ip;
  };
  const Case cases[] = {
      {"https://tavro.fennickworks.com/steam?x#y", true, false, false},
      {"https://tavro.fennickworks.com/", true, false, false},
      {"https://tavro.fennickworks.com", true, false, false},  // the parser adds the "/"
      {"https://TAVRO.fennickworks.com:443/a/b", true, false,
       false},  // canonical host, default port
      {"https://user:pw@tavro.fennickworks.com/x", true, false, false},
      {"http://tavro.fennickworks.com/steam", false, false, false},
      {"https://a.tavro.fennickworks.com/", false, false, false},
      {"https://tavro.fennickworks.com:8443/", false, false, false},
      {"https://tavro.fennickworks.com.evil.example/", false, false, false},
      {"wss://tavro.fennickworks.com/", false, false, false},
      {"http://localhost:3001/", false, true, false},
      {"http://localhost:3001/any/path?q=1#h", false, true, false},
      {"http://127.0.0.1:3001/index.html", false, false, true},
      {"http://0x7f.0.0.1:3001/", false, false, true},  // the same IPv4 address, canonicalised
      {"http://localhost:3000/", false, false, false},
      {"https://localhost:3001/", false, false, false},
      {"http://localhost/", false, false, false},
      {"http://127.0.0.1:3000/", false, false, false},
      {"not a url", false, false, false},
      {"", false, false, false},
  };
  // Streaming the URL into each expectation names the failing row, since one loop covers them all.
  for (const Case& c : cases) {
    EXPECT_EQ(game.test(c.url), c.game) << c.url;
    EXPECT_EQ(dev_name.test(c.url), c.dev_name) << c.url;
    EXPECT_EQ(dev_ip.test(c.url), c.dev_ip) << c.url;
  }
}

// Components the pattern string leaves out become "*", so credentials, query and fragment never
// stop a match. The port stays empty rather than "*", which is why the :8443 row above is refused.
TEST(UrlPatternPolicy, NormalisedComponents) {
  const UrlPattern game = compile("https://tavro.fennickworks.com/*");
  EXPECT_EQ(game.protocol(), "https");
  EXPECT_EQ(game.username(), "*");
  EXPECT_EQ(game.password(), "*");
  EXPECT_EQ(game.hostname(), "tavro.fennickworks.com");
  EXPECT_EQ(game.port(), "");
  EXPECT_EQ(game.pathname(), "/*");
  EXPECT_EQ(game.search(), "*");
  EXPECT_EQ(game.hash(), "*");
  EXPECT_FALSE(game.has_regexp_groups());
  const UrlPattern dev = compile("http://localhost:3001/*");
  EXPECT_EQ(dev.port(), "3001");
  EXPECT_EQ(dev.hostname(), "localhost");
}

// The object assigned to must keep working after the object it was assigned from is destroyed at
// the end of the inner scope.
TEST(UrlPatternPolicy, CopiesShareTheCompiledPattern) {
  UrlPattern copy = compile("http://localhost:3001/*");
  {
    const UrlPattern original = compile("https://tavro.fennickworks.com/*");
    copy = original;
  }
  EXPECT_TRUE(copy.test("https://tavro.fennickworks.com/steam"));
}

TEST(UrlPatternLongInput, HundredKilobyteUrlMatchesWithoutCrashing) {
  const UrlPattern game = compile("https://tavro.fennickworks.com/*");
  const std::string tail(100 * 1024, 'a');
  EXPECT_TRUE(game.test("https://tavro.fennickworks.com/" + tail));
  EXPECT_TRUE(game.test("https://tavro.fennickworks.com/x?" + tail + "#" + tail));
  EXPECT_FALSE(game.test("http://tavro.fennickworks.com/" + tail));
  auto result = game.exec("https://tavro.fennickworks.com/" + tail);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->pathname.groups.size(), 1u);
  EXPECT_EQ(result->pathname.groups[0].second->size(), tail.size());

  // A custom group runs on std::regex; it must survive the same length.
  const UrlPattern custom =
      compile("https://example.com/:rest([a-z\\/]*)");  // "/" is escaped in "v" classes
  // The class has no upper-case letters, so a trailing "A" makes the whole pathname fail: the
  // group must cover the rest of the path, not just a prefix of it.
  EXPECT_TRUE(custom.test("https://example.com/" + tail));
  EXPECT_FALSE(custom.test("https://example.com/" + tail + "A"));
}

// ":sub" captures "shop" from the hostname. ":rest*" spans several segments, so it yields "a/b".
// The search component is reported without its "?".
TEST(UrlPatternExec, GroupsAndInputs) {
  const UrlPattern p = compile("https://:sub.example.com/books/:id(\\d+)/:rest*");
  auto r = p.exec("https://shop.example.com/books/42/a/b?q");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->inputs.size(), 1u);
  EXPECT_EQ(std::get<std::string>(r->inputs[0]), "https://shop.example.com/books/42/a/b?q");
  ASSERT_EQ(r->hostname.groups.size(), 1u);
  EXPECT_EQ(r->hostname.groups[0].first, "sub");
  EXPECT_EQ(r->hostname.groups[0].second, "shop");
  ASSERT_EQ(r->pathname.groups.size(), 2u);
  EXPECT_EQ(r->pathname.groups[0],
            (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
  EXPECT_EQ(r->pathname.groups[1].second, "a/b");
  EXPECT_EQ(r->search.input, "q");
  EXPECT_TRUE(p.has_regexp_groups());
  // "x" fails "\d+", so the whole test fails.
  EXPECT_FALSE(p.test("https://shop.example.com/books/x/a"));

  // An optional group with no segment present reports an empty optional, which is how callers tell
  // it apart from an empty match.
  auto optional = compile("https://example.com/foo/:bar?").exec("https://example.com/foo");
  ASSERT_TRUE(optional);
  ASSERT_EQ(optional->pathname.groups.size(), 1u);
  EXPECT_FALSE(optional->pathname.groups[0].second.has_value());  // undefined, not ""
}

// An init that gives only a pathname leaves every other component as a wildcard, so any protocol
// and host are accepted.
TEST(UrlPatternExec, InitInputsAndBaseUrls) {
  auto p = UrlPattern::create(UrlPatternInit{.pathname = "/foo/:x"});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->test(UrlPatternInit{.pathname = "/foo/bar"}));
  EXPECT_TRUE(p->test("https://anything.example/foo/bar?q#h"));
  // A relative input is resolved against the second argument. An unusable base makes test return
  // false rather than fail.
  EXPECT_TRUE(p->test("./foo/bar", "https://example.com/"));
  EXPECT_FALSE(p->test("foo", "not a base"));
  // match reports an error, not a non-match, when a base URL is given alongside an init input.
  auto both = p->match(UrlPatternInit{.pathname = "/foo/bar"}, "https://example.com");
  EXPECT_FALSE(both.has_value()) << "a base URL beside an init is an error";

  // An absolute path resolved against a base replaces the base's "/forum/" path and takes its
  // protocol and host. So "/forum/admin/x" is not matched.
  auto relative = UrlPattern::create("/admin/*", "https://example.com/forum/");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->hostname(), "example.com");
  EXPECT_TRUE(relative->test("https://example.com/admin/x"));
  EXPECT_FALSE(relative->test("https://example.com/forum/admin/x"));
}

TEST(UrlPatternCreate, Errors) {
  const char* bad[] = {
      "/relative/without/base",      // no protocol and no base URL
      "https://example.com/:id(",    // unbalanced group
      "https://example.com/:a/:a",   // duplicate group name
      "(caf\u00e9)://example.com",   // non-ASCII regular expression
      "https://exa mple.com/",       // not a host
      "https://example.com:99999/",  // port out of range
      "https://example.com/(\\m)",   // invalid escape with the "v" flag
  };
  // Each entry must be refused at construction, not at match time.
  for (const char* pattern : bad) EXPECT_FALSE(UrlPattern::create(pattern)) << pattern;
  EXPECT_FALSE(UrlPattern::create(std::string("https://example.com/\xff")));  // not UTF-8
  EXPECT_TRUE(UrlPattern::create(UrlPatternInit{.pathname = "/x"}).has_value());
  // As with match, a base URL next to an init input is refused.
  EXPECT_FALSE(UrlPattern::create_from(UrlPatternInit{.pathname = "/x"}, "https://a.example", {}));

  // A lookbehind is reported as unsupported, while a plain syntax error such as a lone "(" is not,
  // so callers can tell the two kinds of failure apart.
  auto unsupported = UrlPattern::create("https://example.com/((?<=a)b)");
  ASSERT_FALSE(unsupported);
  EXPECT_TRUE(tavro::url::is_unsupported_regexp_error(unsupported.error())) << unsupported.error();
  EXPECT_FALSE(tavro::url::is_unsupported_regexp_error(UrlPattern::create("(").error()));
}

// Group names follow JavaScript identifiers (ID_Start / ID_Continue, "$", "_", ZWNJ, ZWJ): the
// name ends at the first code point that cannot continue it, and a ":" followed by one that
// cannot start it is an error.
TEST(UrlPatternCreate, GroupNamesAreIdentifiers) {
  // Each row gives the pathname after "/:" and either the name that should be parsed from it or
  // nullptr for a pattern that must fail.
  struct Case {
    const char* pathname;  // after "/:"
    const char* name;      // the group's name, or nullptr when the pattern is an error
  };
  const Case cases[] = {
      {"caf\u00e9", "caf\u00e9"},
      {"$_x9", "$_x9"},
      {"\u2118x", "\u2118x"},    // Other_ID_Start
      {"a\u00b7b", "a\u00b7b"},  // U+00B7: Other_ID_Continue, not ID_Start
      {"\u00b7b", nullptr},
      {"a\u200cb\u200dc", "a\u200cb\u200dc"},  // ZWNJ and ZWJ continue a name only
      {"\u200cb", nullptr},
      {"\u0663", nullptr},  // a digit does not start a name
      {"x\u0663", "x\u0663"},
      {"\u2e2f", nullptr},             // U+2E2F: a letter, but Pattern_Syntax
      {"\U00010400x", "\U00010400x"},  // outside the BMP
      {"a-b", "a"},                    // "-" ends the name
  };
  for (const auto& c : cases) {
    // The input is passed as an init pathname, so the protocol and host are wildcards and only the
    // name parsing is tested.
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string("/:") + c.pathname});
    if (c.name == nullptr) {
      EXPECT_FALSE(pattern) << c.pathname;
      continue;
    }
    ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error();
    // The rest is whatever follows the name in the pattern and stays literal. For "a-b", the name
    // is "a" and the rest is "-b", so the input is "/value-b" and group "a" captures "value".
    const std::string rest = std::string(c.pathname).substr(std::string(c.name).size());
    auto result = pattern->exec(UrlPatternInit{.pathname = "/value" + rest});
    // Only the group's name is compared. Exactly one group must exist, which shows that the rest
    // of the pattern did not open a second one.
    ASSERT_TRUE(result && result->pathname.groups.size() == 1u) << c.pathname;
    EXPECT_EQ(result->pathname.groups[0].first, c.name) << c.pathname;
  }
}
