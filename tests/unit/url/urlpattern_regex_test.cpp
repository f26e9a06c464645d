// URLPattern internals: tokenizer, parser, regular-expression generation, the custom-group
// translation and the built-in matcher (checked against std::regex on the same expression).

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "url/urlpattern_parse.hpp"
#include "url/urlpattern_regex.hpp"

namespace pd = tavro::url::pattern_detail;
using pd::TokenType;

namespace {

// This encoding callback accepts every part unchanged, so tests see the parser's output without
// canonicalisation.
std::expected<std::string, std::string> identity(std::string_view s) {
  return std::string(s);
}

std::vector<TokenType> types(const std::vector<pd::Token>& tokens) {
  std::vector<TokenType> out;
  for (const auto& t : tokens) out.push_back(t.type);
  return out;
}

// A parse error is recorded as a non-fatal failure with its message, and an empty part list is
// returned so the test continues.
std::vector<pd::Part> parse(std::string_view pattern, const pd::Options& options) {
  auto parts = pd::parse_pattern_string(pattern, options, identity);
  EXPECT_TRUE(parts.has_value()) << pattern << ": " << (parts ? "" : parts.error());
  return parts ? *parts : std::vector<pd::Part>{};
}

}  // namespace

// "/:id(\\d+)?*{a}\\:" is 16 bytes and yields ten tokens: '/', name "id", regexp "\d+", '?', '*',
// '{', 'a', '}', escaped ':', and end. The end token's index is the pattern length.
TEST(UrlPatternTokenizer, TokenKinds) {
  auto tokens = pd::tokenize("/:id(\\d+)?*{a}\\:", pd::TokenizePolicy::strict);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(types(*tokens),
            (std::vector<TokenType>{TokenType::char_, TokenType::name, TokenType::regexp,
                                    TokenType::other_modifier, TokenType::asterisk, TokenType::open,
                                    TokenType::char_, TokenType::close, TokenType::escaped_char,
                                    TokenType::end}));
  EXPECT_EQ((*tokens)[1].value, "id");
  EXPECT_EQ((*tokens)[2].value, "\\d+");
  EXPECT_EQ((*tokens)[8].value, ":");
  EXPECT_EQ((*tokens)[9].index, 16u);  // byte offset of the end
}

// 'é' occupies bytes 0–1 and ':' is byte 2, so the name token's index is the colon's offset.
// "caféx" spans bytes 3–8, putting '/' at 9; the result is four tokens including end.
TEST(UrlPatternTokenizer, NonAsciiNamesAndOffsets) {
  // "é" is two bytes; the name may use identifier characters beyond ASCII.
  auto tokens = pd::tokenize("é:caf\u00e9x/", pd::TokenizePolicy::strict);
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->size(), 4u);
  EXPECT_EQ((*tokens)[0].value, "é");
  EXPECT_EQ((*tokens)[1].type, TokenType::name);
  EXPECT_EQ((*tokens)[1].value, "caféx");
  EXPECT_EQ((*tokens)[1].index, 2u);
  EXPECT_EQ((*tokens)[2].index, 9u);
}

// Strict mode must reject every malformed pattern: a trailing backslash, an empty name, an
// unclosed or empty group, a capturing group nested in another, and so on. Lenient mode must
// instead tokenise it, putting at least one invalid_char token where the error was.
TEST(UrlPatternTokenizer, StrictErrorsAndLenientInvalidChars) {
  const char* bad[] = {"\\", ":", "(", "()", "(?x)", "(a(b))", "(caf\u00e9)", "(a\\", ":-"};
  for (const char* p : bad) {
    EXPECT_FALSE(pd::tokenize(p, pd::TokenizePolicy::strict)) << p;
    auto lenient = pd::tokenize(p, pd::TokenizePolicy::lenient);
    ASSERT_TRUE(lenient) << p;
    bool has_invalid = false;
    for (const auto& t : *lenient) has_invalid = has_invalid || t.type == TokenType::invalid_char;
    EXPECT_TRUE(has_invalid) << p;
  }
  // A nested non-capturing group is fine.
  EXPECT_TRUE(pd::tokenize("(a(?:b))", pd::TokenizePolicy::strict));
}

// Pathname options make '/' the prefix of a segment. So in "/foo/:bar?", the optional group
// "(?:\/([^\/]+?))?" includes the slash, and "(.*)" normalises to "*". Default options, as in
// "{ab}?c", group without any prefix.
TEST(UrlPatternParser, RegularExpressionsAndPatternStrings) {
  struct Case {
    const char* pattern;
    bool pathname;  // pathname options, else default options
    const char* regexp;
    const char* normalised;
  };
  const Case cases[] = {
      {"/foo/:bar?", true, "^\\/foo(?:\\/([^\\/]+?))?$", "/foo/:bar?"},
      {"/foo/(.*)", true, "^\\/foo(?:\\/(.*))$", "/foo/*"},
      {"/:a+", true, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "/:a+"},
      {"/:a*", true, "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "/:a*"},
      {"{:foo}{(.*)}", true, "^([^\\/]+?)(.*)$", "{:foo}(.*)"},
      {"{:foo}{bar(.*)}", true, "^([^\\/]+?)(?:bar(.*))$", ":foo{bar*}"},
      {"*{}**?", true, "^(.*)(.*)?$", "*(.*)?"},  // "{}*" is an empty group and vanishes
      {"{ab}?c", false, "^(?:ab)?c$", "{ab}?c"},
      {"a.b\\+", false, "^a\\.b\\+$", "a.b\\+"},
  };
  for (const Case& c : cases) {
    const pd::Options options = c.pathname ? pd::pathname_options() : pd::default_options();
    auto parts = pd::parse_pattern_string(c.pattern, options, identity);
    ASSERT_TRUE(parts) << c.pattern << ": " << parts.error();
    // .first is the expression string; the rest of the pair is not checked here.
    EXPECT_EQ(pd::generate_regular_expression(*parts, options).first, c.regexp) << c.pattern;
    EXPECT_EQ(pd::generate_pattern_string(*parts, options), c.normalised) << c.pattern;
  }
}

// The parser rejects a repeated name, '{' without '}', '}' without '{', nested braces, and a
// modifier after plain text.
TEST(UrlPatternParser, DuplicateNamesAndUnbalancedBraces) {
  const auto options = pd::pathname_options();
  EXPECT_FALSE(pd::parse_pattern_string("/:a/:a", options, identity));
  EXPECT_FALSE(pd::parse_pattern_string("/{foo", options, identity));
  EXPECT_FALSE(pd::parse_pattern_string("/foo}", options, identity));
  EXPECT_FALSE(pd::parse_pattern_string("/{a{b}}", options, identity));
  EXPECT_FALSE(pd::parse_pattern_string("a.b+", options, identity));  // modifier after text
  auto failing = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected("refused");
  };
  // An error from the encoding callback is returned unchanged as the parse error.
  auto r = pd::parse_pattern_string("/x", options, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused");
}

// Translated sources must compile with std::regex in ECMAScript mode. Syntax errors must lack the
// kUnsupportedRegexp prefix, while unsupported features such as lookbehind, \p{…}, back-references
// and inline flags must carry it. This lets the two failure kinds be told apart by prefix.
TEST(UrlPatternRegexp, TranslationOfCustomGroups) {
  enum Kind { ok, syntax, unsupported };
  struct Case {
    const char* source;
    Kind kind;
  };
  const Case cases[] = {
      {"\\d+", ok},
      {"[a-z0-9_]{2,4}?", ok},
      {"(?:a|b)*c", ok},
      {"(?<x>a)", ok},
      {"[[a-z]--a]", ok},
      {"[\\d&&[0-1]]", ok},
      {"a(?=b)", ok},
      {"[^]", ok},
      {"[]", ok},
      {"\\x41\\u0042", ok},
      {"\\/\\.", ok},
      {"^a$", ok},
      {"\\m", syntax},
      {"(?R)", syntax},
      {"\\H", syntax},
      {"a{2,1}", syntax},
      {"*", syntax},
      {"a**", syntax},
      {"[a-z--b]", syntax},
      {"[(]", syntax},
      {"a{", syntax},
      {"(?=a)*", syntax},
      {"[z-a]", syntax},
      {"(?<x>a)(?<x>b)", syntax},
      {"\\-", syntax},
      {"[a&&&b]", syntax},
      {"a)", syntax},
      {"(?<=a)b", unsupported},
      {"\\p{L}", unsupported},
      {"[\\p{L}]", unsupported},
      {"(?<x>a)\\k<x>", unsupported},
      {"(?:a)\\1", unsupported},
      {"(?i:a)", unsupported},
      {"[\\q{abc}]", unsupported},
  };
  for (const Case& c : cases) {
    // The second argument is ignore_case, as at 676.
    auto r = pd::translate_js_regexp(c.source, false);
    switch (c.kind) {
      case ok:
        EXPECT_TRUE(r) << c.source << ": " << r.error();
        if (r) {
          EXPECT_NO_THROW(std::regex(*r, std::regex::ECMAScript)) << c.source << " → " << *r;
        }
        break;
      case syntax:
        // ASSERT_FALSE returns on failure, so r.error() below is reached only when r holds an
        // error.
        ASSERT_FALSE(r) << c.source << " → " << *r;
        EXPECT_FALSE(r.error().starts_with(pd::kUnsupportedRegexp)) << c.source;
        break;
      case unsupported:
        ASSERT_FALSE(r) << c.source << " → " << *r;
        EXPECT_TRUE(r.error().starts_with(pd::kUnsupportedRegexp)) << c.source << ": " << r.error();
        break;
    }
  }
}

// Checks the meaning of translated class set operations ('--' difference, '&&' intersection),
// negation under ignore case, and empty classes, by matching with std::regex. For example,
// "[[a-z]--a]" rejects "a" but accepts "z", and "[^a]" with ignore case rejects "A".
TEST(UrlPatternRegexp, ClassSetOperationsMatchLikeJavaScript) {
  struct Case {
    const char* source;
    const char* input;
    bool ignore_case;
    bool matches;
  };
  const Case cases[] = {
      {"[[a-z]--a]", "a", false, false},   {"[[a-z]--a]", "z", false, true},
      {"[\\d&&[0-1]]", "0", false, true},  {"[\\d&&[0-1]]", "3", false, false},
      {"[^a]", "A", true, false},          {"[^a]", "b", true, true},
      {"[a-c]+", "ABC", true, true},       {"[a-c]+", "ABC", false, false},
      {"[]", "a", false, false},           {"[^]", "\n", false, true},
      {"[\\w--\\d]+", "ab_", false, true}, {"[\\w--\\d]+", "a1", false, false},
  };
  for (const Case& c : cases) {
    auto r = pd::translate_js_regexp(c.source, c.ignore_case);
    ASSERT_TRUE(r) << c.source;
    auto flags = std::regex::ECMAScript;
    if (c.ignore_case) flags |= std::regex::icase;
    // Wrapping in ^(?:…)$ anchors the whole translation, so a top-level alternation cannot match
    // only part of the input.
    EXPECT_EQ(std::regex_match(std::string(c.input), std::regex("^(?:" + *r + ")$", flags)),
              c.matches)
        << c.source << " on " << c.input;
  }
}

// The built-in matcher must capture exactly what the generated ECMAScript expression captures.
TEST(UrlPatternMatcher, AgreesWithStdRegexOnGeneratedExpressions) {
  struct Case {
    const char* pattern;
    bool pathname;
    std::vector<const char*> inputs;
  };
  const std::vector<Case> cases = {
      {"/foo/:bar?", true, {"/foo", "/foo/", "/foo/x", "/foo/x/y", "/foobar"}},
      {"/:a+", true, {"/", "/a", "/a/b/c", "a", "//"}},
      {"/:a*/:b", true, {"/x", "/x/y", "/x/y/z"}},
      {"/*", true, {"/", "/a/b", ""}},
      {"/:x.:y", true, {"/a.b.c", "/a.", "/.b"}},
      {"{:foo}(.*)", true, {"foobarbaz", ""}},
      {"/foo/**", true, {"/foo", "/foo/", "/foo/a/b"}},
      {":sub.example.com", false, {"a.example.com", "a.b.example.com", ".example.com"}},
      {"{a:x}?b*c", false, {"abc", "c", "aqqbzc", "ab"}},
      {"http{s}?", false, {"http", "https", "httpss"}},
  };
  for (const Case& c : cases) {
    const pd::Options options = c.pathname ? pd::pathname_options() : pd::default_options();
    const auto parts = parse(c.pattern, options);
    auto matcher = pd::ComponentMatcher::compile(parts, options);
    ASSERT_TRUE(matcher) << c.pattern;
    // Every pattern here must run on the built-in matcher rather than std::regex, so the
    // comparison below tests that matcher.
    EXPECT_FALSE(matcher->uses_std_regex());
    const std::regex reference(pd::generate_regular_expression(parts, options).first,
                               std::regex::ECMAScript);
    for (const char* input : c.inputs) {
      std::smatch m;
      const std::string s = input;
      // Group 0 of std::regex is the whole match, so matcher group g corresponds to m[g + 1] and
      // the matcher returns one group fewer.
      const bool expected = std::regex_match(s, m, reference);
      auto got = matcher->exec(s);
      ASSERT_EQ(got.has_value(), expected) << c.pattern << " on \"" << input << "\"";
      if (!expected) continue;
      ASSERT_EQ(got->size() + 1, m.size()) << c.pattern;
      for (std::size_t g = 0; g < got->size(); ++g) {
        const auto& want = m[g + 1];
        EXPECT_EQ((*got)[g].has_value(), want.matched) << c.pattern << " group " << g;
        if (want.matched && (*got)[g]) {
          EXPECT_EQ(*(*got)[g], want.str()) << c.pattern << " on \"" << input << "\" group " << g;
        }
      }
    }
  }
}

// ECMAScript refuses an iteration of "?" or "*" that matches the empty string, so "(.*)?" after a
// "(.*)" that took everything reports undefined, not "" (libstdc++'s std::regex reports "").
TEST(UrlPatternMatcher, EmptyIterationsAreRefusedLikeEcmaScript) {
  const auto options = pd::pathname_options();
  struct Case {
    const char* pattern;
    const char* input;
    std::vector<std::optional<std::string>> groups;
  };
  const std::vector<Case> cases = {
      {"*{}**?", "foobar", {"foobar", std::nullopt}},
      {"*{}**?", "", {"", std::nullopt}},
      {"(.*)?", "", {std::nullopt}},
      {"/foo/**", "/foo", {std::nullopt}},
      {"/foo/**", "/foo/", {""}},
      {"**", "ab", {"ab"}},
  };
  for (const Case& c : cases) {
    auto matcher = pd::ComponentMatcher::compile(parse(c.pattern, options), options);
    ASSERT_TRUE(matcher) << c.pattern;
    auto got = matcher->exec(c.input);
    ASSERT_TRUE(got) << c.pattern << " on \"" << c.input << "\"";
    EXPECT_EQ(*got, c.groups) << c.pattern << " on \"" << c.input << "\"";
  }
  // Custom groups on std::regex get the same answer for an optional group left empty.
  auto custom = pd::ComponentMatcher::compile(parse("(a*)(b*)?", pd::default_options()),
                                              pd::default_options());
  ASSERT_TRUE(custom);
  ASSERT_TRUE(custom->uses_std_regex());
  EXPECT_EQ(custom->exec("aa"), (std::vector<std::optional<std::string>>{"aa", std::nullopt}));
  EXPECT_EQ(custom->exec("ab"), (std::vector<std::optional<std::string>>{"a", "b"}));
}

// Ignore case lets the literal "/Foo/" match "/fOO/". The capture keeps the input's case, and the
// two-byte é stays whole.
TEST(UrlPatternMatcher, IgnoreCaseAndCodePoints) {
  pd::Options options = pd::pathname_options();
  options.ignore_case = true;
  auto matcher = pd::ComponentMatcher::compile(parse("/Foo/:x", options), options);
  ASSERT_TRUE(matcher);
  auto r = matcher->exec("/fOO/B\u00e9");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], "B\u00e9");
  EXPECT_FALSE(matcher->exec("/fo/x"));
}

// 100 KiB inputs are run through both matchers. The wildcard must capture the whole segment,
// "/:a/:b" must fail without a second segment, and the custom "(.+)" and "(\d+)" groups run on
// std::regex. The trailing 'x' makes the digit pattern fail only after scanning every digit.
TEST(UrlPatternMatcher, LongInputsDoNotExhaustTheStack) {
  const std::string long_segment(100 * 1024, 'a');
  // Built-in matcher.
  auto options = pd::pathname_options();
  auto wildcard = pd::ComponentMatcher::compile(parse("/*", options), options);
  ASSERT_TRUE(wildcard);
  auto r = wildcard->exec("/" + long_segment);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0]->size(), long_segment.size());
  auto segment = pd::ComponentMatcher::compile(parse("/:a/:b", options), options);
  ASSERT_TRUE(segment);
  EXPECT_TRUE(segment->exec("/" + long_segment + "/x"));
  EXPECT_FALSE(segment->exec("/" + long_segment));
  // Custom groups go through std::regex.
  auto custom = pd::ComponentMatcher::compile(parse("/:rest(.+)", options), options);
  ASSERT_TRUE(custom);
  EXPECT_TRUE(custom->uses_std_regex());
  auto c = custom->exec("/" + long_segment);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0]->size(), long_segment.size());
  auto digits = pd::ComponentMatcher::compile(parse("/:n(\\d+)", options), options);
  ASSERT_TRUE(digits);
  EXPECT_FALSE(digits->exec("/" + std::string(100 * 1024, '1') + "x"));
}
