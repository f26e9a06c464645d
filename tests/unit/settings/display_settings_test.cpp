/*
 * Fixes the display settings record: its defaults, the five allowed window sizes, and
 * normalisation, which either keeps a whole record or replaces all of it with the defaults. It
 * also fixes the two text forms, an indented written form and a compact page form. A mode string
 * is escaped the same way in both forms and comes back unchanged through parse_settings_text. Two
 * randomised tests feed the reader raw bytes and shuffled JSON pieces, checking that it never
 * crashes and that anything it accepts survives its own written form.
 */
#include "settings/display_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavro {
namespace {

using namespace std::string_literals;

TEST(DisplaySettings, DefaultsAreWindowed1280By800) {
  EXPECT_EQ(default_display_settings(), (DisplaySettings{1280, 800, "windowed"}));
}

// Order matters as well as membership, since the whole list is compared as one vector.
TEST(DisplaySettings, AllowedSizesAreTheFivePairsInOrder) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {1280, 720}, {1280, 800}, {1600, 900}, {1920, 1080}, {2560, 1440}};
  const auto sizes = allowed_window_sizes();
  // Copies the range into a vector, so the comparison checks count and order whatever range type
  // allowed_window_sizes returns.
  EXPECT_EQ(std::vector(sizes.begin(), sizes.end()), expected);
}

// All 15 combinations of the three modes and five sizes must come back unchanged.
TEST(DisplaySettings, NormaliseKeepsEveryAllowedRecord) {
  for (const std::string mode : {"windowed", "borderless", "fullscreen"}) {
    for (const auto& [w, h] : allowed_window_sizes()) {
      const DisplaySettings record{w, h, mode};
      EXPECT_EQ(normalize_display_settings(record), record) << mode << ' ' << w << 'x' << h;
    }
  }
}

class NormaliseRefused : public ::testing::TestWithParam<DisplaySettings> {};

// Any bad field replaces the whole record, not just that field. For example, {1366, 768,
// "borderless"} becomes {1280, 800, "windowed"}.
TEST_P(NormaliseRefused, GivesTheDefaultsAsAWhole) {
  EXPECT_EQ(normalize_display_settings(GetParam()), default_display_settings());
}

// The mode must match one of the three names byte for byte: case, surrounding or inner spaces, and
// an embedded NUL (kept by the s literal) all fail. Sizes must be listed pairs in their listed
// order, so 800x1280 fails.
INSTANTIATE_TEST_SUITE_P(
    Table, NormaliseRefused,
    ::testing::Values(
        DisplaySettings{1366, 768, "borderless"}, DisplaySettings{1440, 900, "windowed"},
        DisplaySettings{3840, 2160, "fullscreen"}, DisplaySettings{1280, 1024, "windowed"},
        DisplaySettings{800, 1280, "windowed"},  // swapped pair
        DisplaySettings{1000, 700, "windowed"}, DisplaySettings{0, 0, "windowed"},
        DisplaySettings{4294967295u, 4294967295u, "fullscreen"},
        DisplaySettings{1920, 1080, "Fullscreen"}, DisplaySettings{1920, 1080, "FULLSCREEN"},
        DisplaySettings{1920, 1080, " fullscreen"}, DisplaySettings{1920, 1080, "fullscreen "},
        DisplaySettings{1920, 1080, "full screen"}, DisplaySettings{1920, 1080, "fullscreen\0"s},
        DisplaySettings{1920, 1080, ""}));

TEST(WrittenForm, DefaultsAreThe84ByteText) {
  const std::string expected =
      "{\n"
      "  \"display\": {\n"
      "    \"width\": 1280,\n"
      "    \"height\": 800,\n"
      "    \"mode\": \"windowed\"\n"
      "  }\n"
      "}\n";
  // Checks the expected literal itself, so an edit to it cannot silently change the size. The 84
  // bytes include the final newline.
  EXPECT_EQ(expected.size(), 84u);
  EXPECT_EQ(settings_written_form(default_display_settings()), expected);
}

// Both 0 and 4294967295, the uint32_t maximum, are written as bare decimal digits, with no sign,
// padding or exponent.
TEST(WrittenForm, NumbersArePlainDecimal) {
  EXPECT_EQ(settings_written_form({0, 4294967295u, "fullscreen"}),
            "{\n  \"display\": {\n    \"width\": 0,\n    \"height\": 4294967295,\n"
            "    \"mode\": \"fullscreen\"\n  }\n}\n");
}

TEST(PageForm, DefaultsAreThe57ByteCompactText) {
  // No spaces and no trailing newline, unlike the written form.
  const std::string expected = R"({"display":{"width":1280,"height":800,"mode":"windowed"}})";
  EXPECT_EQ(expected.size(), 57u);
  EXPECT_EQ(settings_page_form(default_display_settings()), expected);
}

TEST(PageForm, OtherRecord) {
  EXPECT_EQ(settings_page_form({2560, 1440, "borderless"}),
            R"({"display":{"width":2560,"height":1440,"mode":"borderless"}})");
}

struct Escape {
  std::string mode;
  // Includes its own surrounding quotes, so each test splices it in directly after "mode": with
  // nothing added.
  std::string literal;  // the mode as it appears in both text forms
};

class ModeEscaping : public ::testing::TestWithParam<Escape> {};

TEST_P(ModeEscaping, WrittenAndPageFormsEscapeTheSameWay) {
  const DisplaySettings record{1280, 800, GetParam().mode};
  EXPECT_EQ(settings_written_form(record),
            "{\n  \"display\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"mode\": " +
                GetParam().literal + "\n  }\n}\n");
  // The page form closes with two braces and no newline.
  EXPECT_EQ(settings_page_form(record),
            R"({"display":{"width":1280,"height":800,"mode":)" + GetParam().literal + "}}");
}

TEST_P(ModeEscaping, ReadingTheWrittenFormGivesTheModeBack) {
  const DisplaySettings record{1280, 800, GetParam().mode};
  // Both forms must read back to the same record, including modes that normalisation would refuse.
  EXPECT_EQ(parse_settings_text(settings_written_form(record)), record);
  EXPECT_EQ(parse_settings_text(settings_page_form(record)), record);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModeEscaping,
    ::testing::Values(Escape{"windowed", R"("windowed")"}, Escape{"a\"b", R"("a\"b")"},
                      Escape{"a\\b", R"("a\\b")"}, Escape{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      Escape{"\x01\x1f", R"("\u0001\u001f")"},
                      Escape{"\x0b\x1a", R"("\u000b\u001a")"}, Escape{"x\0y"s, R"("x\u0000y")"},
                      Escape{"a/b\x7f", "\"a/b\x7f\""},
                      Escape{"f\xC3\xA9n\xC3\xAAtre \xE2\x9C\x93 \xF0\x9F\x83\x8F",
                             "\"f\xC3\xA9n\xC3\xAAtre \xE2\x9C\x93 \xF0\x9F\x83\x8F\""},
                      Escape{"", R"("")"}));

// The fixed seed makes the 300 rounds the same on every run. Lengths run from 0 to 4096, so the
// empty text is covered too.
TEST(ReadForms, RandomBytesNeverCrashAndGiveNoRecord) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 4096);
  for (int round = 0; round < 300; ++round) {
    std::string noise(length(rng), '\0');
    for (char& c : noise) c = static_cast<char>(byte(rng));
    EXPECT_FALSE(parse_settings_text(noise).has_value()) << "round " << round;
  }
}

TEST(ReadForms, NoiseFromJsonPiecesNeverCrashes) {
  // Fragments of the real structure shuffled together reach deeper into the reader than raw
  // bytes. Whatever is accepted must be a record that survives its own written form.
  const std::vector<std::string> pieces = {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           ":",
                                           "\"display\"",
                                           "\"width\"",
                                           "\"height\"",
                                           "\"mode\"",
                                           "1280",
                                           "800",
                                           "\"windowed\"",
                                           "null",
                                           "-1",
                                           "1.5",
                                           " ",
                                           "\"x\""};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // 24 pieces per round, drawn with repetition, so the bracket structure is random and mostly
    // unbalanced.
    for (int i = 0; i < 24; ++i) text += pieces[pick(rng)];
    if (const auto parsed = parse_settings_text(text)) {
      // Any record the reader accepts must read back as itself from its own written form.
      EXPECT_EQ(parse_settings_text(settings_written_form(*parsed)), *parsed) << text;
    }
  }
}

}  // namespace
}  // namespace tavro
