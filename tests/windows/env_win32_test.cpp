// TAVRO_DESKTOP_URL on Windows: the environment is UTF-16, and "not valid Unicode" is a lone
// surrogate.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/start_address.hpp"

namespace tavro {
namespace {

constexpr char kName[] = "TAVRO_TEST_VAR";
constexpr wchar_t kWideName[] = L"TAVRO_TEST_VAR";

struct EnvCase {
  const char* what;
  const wchar_t* value;  // nullptr: unset
  EnvReading::Kind kind;
  const char* text;  // UTF-8, for Kind::text
};

const EnvCase kCases[] = {
    {"unset", nullptr, EnvReading::Kind::absent, ""},
    {"empty", L"", EnvReading::Kind::text, ""},
    {"spaces kept", L"  spaced  ", EnvReading::Kind::text, "  spaced  "},
    {"non-ASCII as UTF-8", L"http://\u00e9\u6e38/\U0001F0A1", EnvReading::Kind::text,
     "http://\xc3\xa9\xe6\xb8\xb8/\xf0\x9f\x82\xa1"},
    {"lone high surrogate", L"http://x/\xD83C", EnvReading::Kind::not_unicode, ""},
    {"lone low surrogate", L"http://x/\xDCA1y", EnvReading::Kind::not_unicode, ""},
    {"swapped pair", L"\xDCA1\xD83C", EnvReading::Kind::not_unicode, ""},
};

TEST(EnvWin32, ReadsTheWideEnvironment) {
  for (const EnvCase& c : kCases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(kWideName, c.value) || c.value == nullptr) << c.what;
    const EnvReading reading = read_env(kName);
    EXPECT_EQ(reading.kind, c.kind) << c.what;
    EXPECT_EQ(reading.text, c.text) << c.what;
  }
  ::SetEnvironmentVariableW(kWideName, nullptr);
}

// Windows holds at most 32,767 UTF-16 units per variable, the terminator included. The read
// starts with a 256-unit buffer: values at and around that size take the second, larger read,
// and the longest one Windows allows is read whole. The value ends in a surrogate pair, which
// must not be cut where the buffer grows.
TEST(EnvWin32, LongValuesAreReadWhole) {
  constexpr std::size_t kLongest = 32766;
  for (const std::size_t units : {std::size_t{255}, std::size_t{256}, std::size_t{257}, kLongest}) {
    std::wstring value(units - 2, L'a');
    value += L"\U0001F0A1";  // two UTF-16 units, four UTF-8 bytes
    ASSERT_TRUE(::SetEnvironmentVariableW(kWideName, value.c_str())) << units;
    const EnvReading reading = read_env(kName);
    EXPECT_EQ(reading.kind, EnvReading::Kind::text) << units;
    EXPECT_EQ(reading.text, std::string(units - 2, 'a') + "\xf0\x9f\x82\xa1") << units;
  }
  ::SetEnvironmentVariableW(kWideName, nullptr);
}

TEST(EnvWin32, NotUnicodeGivesTheDefaultStartAddress) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVRO_DESKTOP_URL", L"http://x/\xD800"));
  const auto address = start_address_for(read_env("TAVRO_DESKTOP_URL"));
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(*address, default_start_address());
  ::SetEnvironmentVariableW(L"TAVRO_DESKTOP_URL", nullptr);
}

TEST(EnvWin32, UserAgentNamesWindows) {
  EXPECT_EQ(shell_user_agent(), "TavroDesktop/0.1 (windows)");
}

}  // namespace
}  // namespace tavro
