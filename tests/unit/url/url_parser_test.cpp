// Focused tests of the URL parser: what the conformance data covers less well.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "url/url.hpp"

namespace {

using tavro::url::State;
using tavro::url::Url;

Url must_parse(const std::string& input, const Url* base = nullptr) {
  auto url = tavro::url::parse(input, base);
  EXPECT_TRUE(url.has_value()) << input << ": " << (url ? "" : url.error());
  return url.value_or(Url{});
}

struct FailureCase {
  const char* input;
  const char* base;
  const char* description;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.input << (c.base ? std::string(" against ") + c.base : std::string{});
}

class FailureDescriptions : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureDescriptions, SayWhatIsWrong) {
  const auto& c = GetParam();
  std::optional<Url> base;
  if (c.base != nullptr) base = must_parse(c.base);
  const auto url = tavro::url::parse(c.input, base ? &*base : nullptr);
  ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
  EXPECT_EQ(url.error(), c.description) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Parser, FailureDescriptions,
    ::testing::Values(FailureCase{"example.com/path", nullptr, "relative URL without a base"},
                      FailureCase{"", nullptr, "relative URL without a base"},
                      FailureCase{"path", "mailto:someone@example.com",
                                  "relative URL against a base with an opaque path"},
                      FailureCase{"http://", nullptr, "empty host"},
                      FailureCase{"https://user:pass@/x", nullptr, "empty host"},
                      FailureCase{"http://:80/", nullptr, "empty host"},
                      FailureCase{"http://example.com:65536/", nullptr, "port number out of range"},
                      FailureCase{"http://example.com:999999999999999999999/", nullptr,
                                  "port number out of range"},
                      FailureCase{"http://example.com:8o/", nullptr, "invalid port number"},
                      FailureCase{"http://[::1/", nullptr, "invalid IPv6 address"},
                      FailureCase{"http://[1:2:3]/", nullptr, "invalid IPv6 address"},
                      FailureCase{"http://[::1::2]/", nullptr, "invalid IPv6 address"},
                      FailureCase{"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
                      FailureCase{"http://0x100000000/", nullptr, "invalid IPv4 address"},
                      FailureCase{"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
                      FailureCase{"http://exa<mple.com/", nullptr, "invalid domain character"},
                      FailureCase{"http://exa%25mple.com/", nullptr, "invalid domain character"},
                      // ToASCII keeps a NUL beside non-ASCII code points (UseSTD3ASCIIRules is
                      // off); the forbidden code point check after it must still see it
                      FailureCase{"https://x%00\xC3\xA9.com/", nullptr, "invalid domain character"},
                      FailureCase{"http://xn--a.\xC3\x9F/", nullptr,
                                  "invalid international domain name"},
                      FailureCase{"http://a\xE2\x80\x8D"
                                  "b/",
                                  nullptr, "invalid international domain name"},
                      FailureCase{"http://%FF/", nullptr, "invalid international domain name"},
                      FailureCase{"foo://a<b/", nullptr, "invalid host character"}),
    [](const auto& info) { return std::to_string(info.index); });

// Inputs of about a megabyte in each part of a URL: the results must be right (speed is for
// benchmarks, but a quadratic step would make these take minutes).
TEST(LongInput, PathOfAMegabyte) {
  std::string input = "http://example.com";
  for (int i = 0; i < 250000; ++i) input += "/a/.";
  input += "/%2e%2E/end";
  const Url url = must_parse(input);
  EXPECT_EQ(url.path.size(), 250000u);  // 250000 "a", the last removed by "..", then "end"
  EXPECT_EQ(url.path.back(), "end");
  EXPECT_EQ(url.href().size(), std::string("http://example.com").size() + 2 * 249999 + 4);
}

TEST(LongInput, QueryAndFragmentOfAMegabyte) {
  const std::string body(1 << 20, 'q');
  const Url url = must_parse("https://example.com/?" + body + " \xC3\xA9#" + body + "`");
  ASSERT_TRUE(url.query && url.fragment);
  EXPECT_EQ(*url.query, body + "%20%C3%A9");
  EXPECT_EQ(*url.fragment, body + "%60");
}

TEST(LongInput, CredentialsAndOpaquePathOfAMegabyte) {
  std::string userinfo;
  for (int i = 0; i < 100000; ++i) userinfo += "u@p:";
  const Url url = must_parse("http://" + userinfo + "@example.com/");
  EXPECT_EQ(url.hostname(), "example.com");
  // Everything before the first ':' is the username; every later '@' becomes "%40".
  EXPECT_EQ(url.username, "u%40p");
  EXPECT_EQ(url.password.substr(0, 13), "u%40p%3Au%40p");
  EXPECT_EQ(url.password.size(),
            1 + 99998 * 8u + 7);  // "u", then "%40p%3Au" each time, then "%40p%3A"
  const Url opaque = must_parse("data:" + std::string(1 << 20, 'x') + " ");
  EXPECT_EQ(opaque.pathname().size(), std::size_t{1} << 20);
}

TEST(LongInput, InternationalHostOfAMegabyte) {
  // A label far beyond DNS limits (only strict mode enforces them): "a" and a letter from
  // U+00E0..U+00F6 in turn. (Labels with many distinct or very high code points overflow
  // Punycode's 32-bit arithmetic, which is a failure by design.)
  std::string label;
  for (int i = 0; label.size() < (1u << 20); ++i) {
    const char32_t letter = 0xE0 + static_cast<char32_t>(i % 23);
    label += 'A';
    label += static_cast<char>(0xC0 | (letter >> 6));
    label += static_cast<char>(0x80 | (letter & 0x3F));
  }
  const Url url = must_parse("https://" + label + ".example/");
  const std::string host = url.hostname();
  ASSERT_EQ(host.substr(0, 4), "xn--");
  EXPECT_EQ(host.substr(host.size() - 8), ".example");
  // The Punycode decodes back, validates, and serializes the same.
  EXPECT_EQ(must_parse("https://" + host + "/").hostname(), host);
}

TEST(LongInput, LabelsPastIcusPunycodeLimit) {
  // ICU encodes labels of up to 1000 code points; longer ones are mapped and validated by ICU's
  // ToUnicode and encoded here. Both sides of the limit must agree.
  for (const std::size_t n : {std::size_t{1000}, std::size_t{1001}, std::size_t{5000}}) {
    std::string lower, upper;
    for (std::size_t i = 0; i < n; ++i) {
      lower += "\xC3\xA9";  // U+00E9
      upper += "\xC3\x89";  // U+00C9, mapped to U+00E9
    }
    const std::string want = "xn--9ca" + std::string(n - 1, 'a') + ".example";
    EXPECT_EQ(tavro::url::domain_to_ascii(lower + ".Example", false), want) << n;
    EXPECT_EQ(tavro::url::domain_to_ascii(upper + ".example", false), want) << n;
    EXPECT_FALSE(tavro::url::domain_to_ascii(upper + "\xE2\x80\x8D.example", false))
        << n << ": a ZWJ with no virama before it fails CheckJoiners";
    EXPECT_FALSE(tavro::url::domain_to_ascii(lower, true)) << n << ": longer than DNS allows";
  }
}

TEST(LongInput, ManyTabsAndNewlinesAreRemoved) {
  std::string input = "http://example.com/";
  for (int i = 0; i < 200000; ++i) input += "\t\n\rx";
  const Url url = must_parse(input);
  EXPECT_EQ(url.pathname(), "/" + std::string(200000, 'x'));
}

// The state-override entry point, the way the URL API's setters and URLPattern use it.
TEST(StateOverride, Port) {
  Url url = must_parse("https://example.com/");
  ASSERT_TRUE(tavro::url::parse_with_override("8080", url, State::port));
  EXPECT_EQ(url.port, 8080);
  ASSERT_TRUE(tavro::url::parse_with_override("443", url, State::port));
  EXPECT_EQ(url.port, std::nullopt) << "the scheme's default port becomes null";
  ASSERT_TRUE(tavro::url::parse_with_override("81abc", url, State::port));
  EXPECT_EQ(url.port, 81) << "digits up to the first other code point";
  const auto bad = tavro::url::parse_with_override("abc", url, State::port);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid port number");
  EXPECT_FALSE(tavro::url::parse_with_override("65536", url, State::port));
  EXPECT_EQ(url.port, 81) << "a failed override leaves the port alone";
}

TEST(StateOverride, Pathname) {
  Url special = must_parse("https://example.com/old");
  special.path.clear();
  ASSERT_TRUE(tavro::url::parse_with_override("/a/../b c?d#e", special, State::path_start));
  EXPECT_EQ(special.pathname(), "/b%20c%3Fd%23e");
  EXPECT_EQ(special.query, std::nullopt);

  Url backslashes = must_parse("https://example.com/");
  backslashes.path.clear();
  ASSERT_TRUE(tavro::url::parse_with_override("x\\y", backslashes, State::path_start));
  EXPECT_EQ(backslashes.pathname(), "/x/y");

  Url non_special = must_parse("foo://host/old");
  non_special.path.clear();
  ASSERT_TRUE(tavro::url::parse_with_override("a\\b/./c", non_special, State::path_start));
  EXPECT_EQ(non_special.pathname(), "/a\\b/c");

  Url no_host = must_parse("foo:/old");
  no_host.path.clear();
  ASSERT_TRUE(tavro::url::parse_with_override("", no_host, State::path_start));
  EXPECT_EQ(no_host.path, std::vector<std::string>{""});
}

TEST(StateOverride, HostnameOnSpecialAndNonSpecialUrls) {
  Url special = must_parse("https://example.com/");
  ASSERT_TRUE(tavro::url::parse_with_override("EXAMPLE.org", special, State::hostname));
  EXPECT_EQ(special.hostname(), "example.org");
  const auto with_port = tavro::url::parse_with_override("a.com:8080", special, State::hostname);
  ASSERT_FALSE(with_port);
  EXPECT_EQ(special.hostname(), "example.org");
  const auto empty = tavro::url::parse_with_override("", special, State::hostname);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "empty host");
  ASSERT_TRUE(tavro::url::parse_with_override("0x7f.1/ignored", special, State::hostname));
  EXPECT_EQ(special.hostname(), "127.0.0.1");

  Url non_special = must_parse("foo://example.com/");
  ASSERT_TRUE(tavro::url::parse_with_override("Ex%41mple", non_special, State::hostname));
  EXPECT_EQ(non_special.hostname(), "Ex%41mple") << "opaque hosts keep case and escapes";
  ASSERT_TRUE(tavro::url::parse_with_override("", non_special, State::hostname));
  EXPECT_EQ(non_special.host, std::string{}) << "an empty host is fine when not special";
  EXPECT_FALSE(tavro::url::parse_with_override("a b", non_special, State::hostname));

  Url host = must_parse("https://example.com/");
  ASSERT_TRUE(tavro::url::parse_with_override("b.example:8443", host, State::host));
  EXPECT_EQ(host.host_and_port(), "b.example:8443");

  Url file = must_parse("file://server/share");
  ASSERT_TRUE(tavro::url::parse_with_override("localhost", file, State::hostname));
  EXPECT_EQ(file.host, std::string{});
}

TEST(StateOverride, Scheme) {
  Url url = must_parse("https://example.com:80/");
  ASSERT_TRUE(tavro::url::parse_with_override("HTTP:", url, State::scheme_start));
  EXPECT_EQ(url.scheme, "http");
  EXPECT_EQ(url.port, std::nullopt) << "80 is http's default port";
  ASSERT_TRUE(tavro::url::parse_with_override("foo:", url, State::scheme_start));
  EXPECT_EQ(url.scheme, "http") << "special to non-special is refused quietly";
  EXPECT_FALSE(tavro::url::parse_with_override("1http:", url, State::scheme_start));
}

TEST(StateOverride, QueryAndFragmentEncodeSets) {
  Url special = must_parse("https://example.com/");
  special.query.emplace();
  ASSERT_TRUE(tavro::url::parse_with_override("a b'#c", special, State::query));
  EXPECT_EQ(special.query, "a%20b%27%23c");

  Url non_special = must_parse("foo://example.com/");
  non_special.query.emplace();
  ASSERT_TRUE(tavro::url::parse_with_override("a b'", non_special, State::query));
  EXPECT_EQ(non_special.query, "a%20b'");

  special.fragment.emplace();
  ASSERT_TRUE(tavro::url::parse_with_override("x y`#\xE2\x82\xAC", special, State::fragment));
  EXPECT_EQ(special.fragment, "x%20y%60#%E2%82%AC");
}

TEST(DomainToAscii, StrictAndLenientDiffer) {
  struct Case {
    std::string input;
    bool lenient_ok;
    bool strict_ok;
  };
  const Case cases[] = {
      {"example.com", true, true},
      {"xn--a", true, false},       // invalid Punycode: ASCII input is only lowercased when lenient
      {"-x.example", true, false},  // CheckHyphens
      {"ab--c.example", true, false},
      {"a_b.example", true, false},          // UseSTD3ASCIIRules
      {"\xE2\x80\xA0.example", true, true},  // U+2020: UTS #46 accepts symbols IDNA2008 refuses
      // UseSTD3ASCIIRules restricts ASCII code points only (UTS #46 since Unicode 15.1): U+2260,
      // U+226E and U+226F are valid, while U+2474 maps to "(1)" and fails strictly
      {"\xE2\x89\xA0.example", true, true},
      {"a\xE2\x89\xAE\xE2\x89\xAF.example", true, true},
      {"\xE2\x91\xB4.example", true, false},
      // a label that decodes to one beginning with "xn--" fails even without CheckHyphens
      {"\xC3\xA9.xn--xn---epa", false, false},
      {"\xC3\xA9.xn--zca", true, true},
      // empty labels and long labels only matter to VerifyDnsLength
      {"a..\xC3\xA9", true, false},
      {"\xC3\xA9.", true, true},  // the root label is not an empty label
      {std::string(64, 'a') + ".\xC3\xA9", true, false},
      // NUL is valid for UTS #46 without UseSTD3ASCIIRules, then a forbidden domain code point
      {std::string("x\0\xC3\xA9.com", 8), false, false},
      {std::string("\xC3\xA9.x\0", 5), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavro::url::domain_to_ascii(c.input, false).has_value(), c.lenient_ok) << c.input;
    EXPECT_EQ(tavro::url::domain_to_ascii(c.input, true).has_value(), c.strict_ok) << c.input;
  }
  EXPECT_EQ(tavro::url::domain_to_ascii("\xE2\x89\xA0.example", true), "xn--1ch.example");
  // mapping table entries newer than ICU 72's: U+1E9E maps to U+00DF, U+2062 is ignored
  EXPECT_EQ(tavro::url::domain_to_ascii("\xE1\xBA\x9E.example", false), "xn--zca.example");
  EXPECT_EQ(tavro::url::domain_to_ascii("a\xE2\x81\xA2\xC3\xA9", false), "xn--a-bga");
  const std::string long_label(70, 'a');
  const auto long_result = tavro::url::domain_to_ascii(long_label + "\xC3\xA4.example", false);
  ASSERT_TRUE(long_result) << "no DNS length limit unless strict";
  EXPECT_EQ(long_result->substr(0, 75), "xn--" + long_label + "-");
  EXPECT_EQ(long_result->size(), 4 + 70 + 1 + 3 + 8u);
  EXPECT_FALSE(tavro::url::domain_to_ascii(long_label + ".example", true));
}

TEST(Serializer, ComponentsAndOrigin) {
  const Url url = must_parse("HTTPS://us%65r:p@EXAMPLE.com:8443/a/b?q=1#f");
  EXPECT_EQ(url.href(), "https://us%65r:p@example.com:8443/a/b?q=1#f");
  EXPECT_EQ(url.href(true), "https://us%65r:p@example.com:8443/a/b?q=1");
  EXPECT_EQ(url.origin(), "https://example.com:8443");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.host_and_port(), "example.com:8443");
  EXPECT_EQ(url.port_string(), "8443");
  EXPECT_EQ(url.search(), "?q=1");
  EXPECT_EQ(url.hash(), "#f");
  EXPECT_EQ(must_parse("blob:https://a.example:443/uuid").origin(), "https://a.example");
  EXPECT_EQ(must_parse("blob:ftp://a.example/uuid").origin(), "null");
  EXPECT_EQ(must_parse("file:///tmp/x").origin(), "null");
  EXPECT_EQ(must_parse("web+demo:/.//not-a-host/").href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(must_parse("http://[0:0:1:0:0:1:0:0]/").hostname(), "[::1:0:0:1:0:0]");
  EXPECT_EQ(must_parse("http://[1:0:0:2:0:0:0:3]/").hostname(), "[1:0:0:2::3]");
}

}  // namespace
