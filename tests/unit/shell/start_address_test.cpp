/*
 * Tests how the shell chooses its first address. A fixed user agent and default address come
 * first. start_address_for maps an EnvReading to the parsed URL's serialization, or to an error
 * text naming the override. read_env classifies a variable as absent, not Unicode or text, with no
 * trimming. resolve_start_address combines the two: it exits with the message on an invalid
 * override and falls back quietly when the override is not UTF-8.
 */
#include "shell/start_address.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro {
namespace {

using Kind = EnvReading::Kind;

TEST(UserAgent, NamesTheShellAndTheSystem) {
  EXPECT_EQ(shell_user_agent(), "TavroDesktop/0.1 (linux)");
}

TEST(StartAddress, DefaultIsTheGameServersSteamPage) {
  EXPECT_EQ(default_start_address(), "https://tavro.fennickworks.com/steam");
}

// Absent and not_unicode readings both give the default. Text is parsed and serialized, so an
// uppercase scheme and host come back lowercase with a trailing slash. Empty text does not count
// as absent: it fails as a relative URL.
TEST(StartAddress, ChoosesAndParses) {
  struct C {
    EnvReading reading;
    std::expected<std::string, std::string> expected;
  };
  // Each error case appends the offending text, a closing parenthesis and the parser's own
  // description to this prefix.
  const std::string bad = "TAVRO_DESKTOP_URL is not a valid URL (";
  for (const C& c : std::initializer_list<C>{
           {{Kind::absent, ""}, "https://tavro.fennickworks.com/steam"},
           {{Kind::not_unicode, ""}, "https://tavro.fennickworks.com/steam"},
           {{Kind::text, "http://localhost:3001/"}, "http://localhost:3001/"},
           // taken as it stands, then serialized by the URL parser
           {{Kind::text, "HTTP://LOCALHOST:3001"}, "http://localhost:3001/"},
           {{Kind::text, "about:blank"}, "about:blank"},
           {{Kind::text, ""}, std::unexpected(bad + "): relative URL without a base")},
           {{Kind::text, "tavro.example.com/steam"},
            std::unexpected(bad + "tavro.example.com/steam): relative URL without a base")},
           {{Kind::text, " https://x/"}, "https://x/"},
           {{Kind::text, "https://exa mple.com/"},
            std::unexpected(bad + "https://exa mple.com/): invalid domain character")},
           // a NUL beside non-ASCII code points survives ToASCII and then fails the host
           {{Kind::text, "https://x%00\xC3\xA9.com/"},
            std::unexpected(bad + "https://x%00\xC3\xA9.com/): invalid domain character")},
       }) {
    // The reading's text is streamed so that a failing case names its input.
    EXPECT_EQ(start_address_for(c.reading), c.expected) << c.reading.text;
  }
}

// The value is kept byte for byte, surrounding spaces included, and an empty value still counts as
// text. A value that is not valid UTF-8 reads as not_unicode.
TEST(StartAddress, ReadsTheEnvironmentAsItStands) {
  ::setenv("TAVRO_TEST_VAR", "  spaced  ", 1);
  EXPECT_EQ(read_env("TAVRO_TEST_VAR").kind, Kind::text);
  EXPECT_EQ(read_env("TAVRO_TEST_VAR").text, "  spaced  ");
  ::setenv("TAVRO_TEST_VAR", "", 1);
  EXPECT_EQ(read_env("TAVRO_TEST_VAR").kind, Kind::text);
  ::setenv("TAVRO_TEST_VAR", "http://x/\xff", 1);
  EXPECT_EQ(read_env("TAVRO_TEST_VAR").kind, Kind::not_unicode);
  ::unsetenv("TAVRO_TEST_VAR");
  EXPECT_EQ(read_env("TAVRO_TEST_VAR").kind, Kind::absent);
}

TEST(StartAddressDeathTest, AnInvalidOverrideIsFatal) {
  ::setenv("TAVRO_DESKTOP_URL", "no-scheme/path", 1);
  // The expected message is a regex anchored at the start, so parentheses and the dot are escaped,
  // and it ends in a newline.
  EXPECT_DEATH(resolve_start_address(),
               "^TAVRO_DESKTOP_URL is not a valid URL \\(no-scheme/path\\): relative URL without a "
               "base\n");
  ::setenv("TAVRO_DESKTOP_URL", "https://x%00\xC3\xA9.com/", 1);
  EXPECT_DEATH(resolve_start_address(),
               "^TAVRO_DESKTOP_URL is not a valid URL \\(https://x%00\xC3\xA9\\.com/\\): invalid "
               "domain character\n");
  ::unsetenv("TAVRO_DESKTOP_URL");
}

TEST(StartAddress, AnOverrideThatIsNotUtf8FallsBackSilently) {
  ::setenv("TAVRO_DESKTOP_URL", "http://\xc3\x28/", 1);
  testing::internal::CaptureStderr();
  // A malformed UTF-8 override is treated like an absent one: the default comes back and stderr
  // stays empty.
  EXPECT_EQ(resolve_start_address(), "https://tavro.fennickworks.com/steam");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::unsetenv("TAVRO_DESKTOP_URL");
}

}  // namespace
}  // namespace tavro
