// Every read form, checked twice: on the text directly, and through a settings file on disk,
// where the record is normalised and every error gives the defaults.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/display_settings.hpp"
#include "settings/settings_file.hpp"
#if !defined(_WIN32)  // a temporary XDG_CONFIG_HOME
#include "support/config_home.hpp"
#endif

namespace tavro {
namespace {

using namespace std::string_literals;

// One case shared by the direct parse test and the load-from-disk test below.
struct ReadCase {
  std::string name;
  // Exact bytes to read. A std::string lets cases hold NULs and bytes that are not valid UTF-8.
  std::string text;
  std::optional<DisplaySettings> record;  // as read, before normalisation; nullopt: an error
};

// Prints only the name, so gtest failure messages name the case.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << c.name;
}

// The record default_display_settings returns, which the defaults test in
// display_settings_test.cpp fixes.
const DisplaySettings kDefaults{1280, 800, "windowed"};
// The page form built by record("1600") with its default height and mode reads as this record.
const DisplaySettings kBorderless{1600, 900, "borderless"};
const DisplaySettings kFullscreen{1920, 1080, "fullscreen"};

// Wraps inner as the only member of a top-level object. For example, display("null") gives
// {"display":null}.
std::string display(const std::string& inner) {
  return R"({"display":)" + inner + "}";
}
// Builds the compact layout with members in width, height, mode order. Arguments are raw JSON
// text, so numbers go unquoted and modes keep their quotes. Several cases take .substr(1) of the
// result to drop its opening brace and put an extra member first.
std::string record(const std::string& width, const std::string& height = "900",
                   const std::string& mode = R"("borderless")") {
  return display(R"({"width":)" + width + R"(,"height":)" + height + R"(,"mode":)" + mode + "}");
}

// Expected reading rules. Either level may be an object or a positional array in width, height,
// mode order. At the top an array must hold exactly one element, and at the record level exactly
// three. Member names match exactly after unescaping; unknown members may repeat, but display,
// width and mode may not. Numbers must be plain non-negative integers up to 4294967295. Only
// space, tab, CR and LF may surround the value, and nothing may follow it. Every string, even in a
// skipped member, must be valid UTF-8 with valid escapes.
const ReadCase kCases[] = {
    // Well-formed layouts.
    {"WrittenForm",
     "{\n  \"display\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"mode\": "
     "\"windowed\"\n  }\n}\n",
     kDefaults},
    {"PageForm", R"({"display":{"width":1600,"height":900,"mode":"borderless"}})", kBorderless},
    {"ModeFirst", display(R"({"mode":"borderless","height":900,"width":1600})"), kBorderless},
    {"ExtraMembersAtBothLevels",
     R"({"theme":"dark","display":{"width":1600,"volume":[1,{"a":null}],"height":900,)"
     R"("mode":"borderless"},"zzz":{"display":1}})",
     kBorderless},
    {"UnknownMemberTwice",
     R"({"x":1,"x":2,"display":{"width":1600,"height":900,"mode":"borderless"}})", kBorderless},
    {"MemberNamesAreCaseSensitive",
     display(R"({"Width":1,"width":1600,"height":900,"MODE":"x","mode":"borderless"})"),
     kBorderless},
    {"PositionalBothLevels", R"([[1600,900,"borderless"]])", kBorderless},
    {"PositionalTopLevelOnly", R"([{"width":1600,"height":900,"mode":"borderless"}])", kBorderless},
    {"PositionalRecordOnly", display(R"([1920,1080,"fullscreen"])"), kFullscreen},
    {"EscapedLetterInMode", record("1280", "800", R"("window\u0065d")"), kDefaults},
    {"EscapedFirstLetterInMode", record("1280", "800", R"("\u0077indowed")"), kDefaults},
    {"EscapedKeys", R"({"displ\u0061y":{"wid\u0074h":1600,"height":900,"mode":"borderless"}})",
     kBorderless},
    {"WhitespaceAround", " \t\r\n" + record("1600") + " \t\r\n\n", kBorderless},
    {"LargestNumber", record("4294967295"), DisplaySettings{4294967295u, 900, "borderless"}},
    {"Zero", record("0"), DisplaySettings{0, 900, "borderless"}},
    // Read, then refused by normalisation.
    {"CapitalMode", record("1280", "800", R"("Windowed")"), DisplaySettings{1280, 800, "Windowed"}},
    {"InnerSpaceMode", record("1280", "800", R"("win dowed")"),
     DisplaySettings{1280, 800, "win dowed"}},
    {"LeadingSpaceMode", record("1280", "800", R"(" windowed")"),
     DisplaySettings{1280, 800, " windowed"}},
    {"TrailingSpaceMode", record("1280", "800", R"("windowed ")"),
     DisplaySettings{1280, 800, "windowed "}},
    {"Size1366x768", record("1366", "768"), DisplaySettings{1366, 768, "borderless"}},
    {"Size1280x1024", record("1280", "1024", R"("windowed")"),
     DisplaySettings{1280, 1024, "windowed"}},
    {"NonAsciiMode", record("1280", "800", "\"f\xC3\xA9n\xC3\xAAtre\""),
     DisplaySettings{1280, 800, "f\xC3\xA9n\xC3\xAAtre"}},
    // Errors: the whole text.
    {"Empty", "", std::nullopt},
    {"WhitespaceOnly", " \t\r\n", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF" + record("1600"), std::nullopt},
    {"ByteOrderMarkAfterSpace", " \xEF\xBB\xBF" + record("1600"), std::nullopt},
    {"FormFeedAround", "\f" + record("1600"), std::nullopt},
    {"FormFeedAfter", record("1600") + "\f", std::nullopt},
    {"NoBreakSpaceAfter", record("1600") + "\xC2\xA0", std::nullopt},
    {"TextAfter", record("1600") + " x", std::nullopt},
    {"SecondValueAfter", record("1600") + "{}", std::nullopt},
    {"ExtraBraceAfter", record("1600") + "}", std::nullopt},
    {"NulAfter", record("1600") + "\0"s, std::nullopt},
    {"NulAfterThenText", record("1600") + "\0garbage"s, std::nullopt},
    {"Truncated", record("1600").substr(0, 30), std::nullopt},
    {"TopLevelNull", "null", std::nullopt},
    {"TopLevelNumber", "1280", std::nullopt},
    {"TopLevelString", R"("windowed")", std::nullopt},
    {"Comment", "/* settings */" + record("1600"), std::nullopt},
    {"SingleQuotes", "{'display':{'width':1600,'height':900,'mode':'borderless'}}", std::nullopt},
    {"TrailingComma", display(R"({"width":1600,"height":900,"mode":"borderless",})"), std::nullopt},
    // Errors: structure.
    {"DisplayMissing", R"({"settings":{"width":1600,"height":900,"mode":"borderless"}})",
     std::nullopt},
    {"DisplayCapitalised", R"({"Display":{"width":1600,"height":900,"mode":"borderless"}})",
     std::nullopt},
    {"DisplayTwice",
     R"({"display":{"width":1600,"height":900,"mode":"borderless"},)"
     R"("display":{"width":1600,"height":900,"mode":"borderless"}})",
     std::nullopt},
    {"DisplayNull", display("null"), std::nullopt},
    {"DisplayString", display(R"("windowed")"), std::nullopt},
    {"ModeMissing", display(R"({"width":1600,"height":900})"), std::nullopt},
    {"WidthMissing", display(R"({"height":900,"mode":"borderless"})"), std::nullopt},
    {"WidthTwice", display(R"({"width":1600,"height":900,"width":1600,"mode":"borderless"})"),
     std::nullopt},
    {"ModeTwice", display(R"({"width":1600,"height":900,"mode":"borderless","mode":"borderless"})"),
     std::nullopt},
    {"TopArrayEmpty", "[]", std::nullopt},
    {"TopArrayTwoRecords", R"([[1600,900,"borderless"],[1600,900,"borderless"]])", std::nullopt},
    {"RecordArrayTooShort", display(R"([1600,900])"), std::nullopt},
    {"RecordArrayTooLong", display(R"([1600,900,"borderless",1])"), std::nullopt},
    {"RecordArrayWrongOrder", display(R"(["borderless",1600,900])"), std::nullopt},
    {"TopArrayOfNumbers", R"([1600,900,"borderless"])", std::nullopt},
    // Errors: number forms.
    {"WidthWithFraction", record("1920.0", "1080", R"("fullscreen")"), std::nullopt},
    {"WidthWithExponent", record("1.28e3"), std::nullopt},
    {"WidthIntegralExponent", record("16e2"), std::nullopt},
    {"WidthLeadingZero", record("01280"), std::nullopt},
    {"WidthMinusZero", record("-0"), std::nullopt},
    {"WidthNegative", record("-1"), std::nullopt},
    {"WidthPlusSign", record("+1600"), std::nullopt},
    {"WidthAsString", record(R"("1280")"), std::nullopt},
    {"WidthNull", record("null"), std::nullopt},
    {"WidthTrue", record("true"), std::nullopt},
    {"WidthObject", record("{}"), std::nullopt},
    {"WidthArray", record("[1600]"), std::nullopt},
    {"WidthAbove32Bits", record("4294967296"), std::nullopt},
    {"WidthAbove64Bits", record("18446744073709551616"), std::nullopt},
    {"WidthHuge", record("1e400"), std::nullopt},
    {"HeightWithFraction", record("1600", "900.5"), std::nullopt},
    {"HeightNegative", record("1600", "-900"), std::nullopt},
    {"ModeNumber", record("1600", "900", "1"), std::nullopt},
    {"ModeNull", record("1600", "900", "null"), std::nullopt},
    {"ModeArray", record("1600", "900", R"(["borderless"])"), std::nullopt},
    // Errors: text encoding and strings.
    {"InvalidUtf8InMode", record("1280", "800", "\"window\xFF\""), std::nullopt},
    {"InvalidUtf8InSkippedMember",
     R"({"note":")"
     "\xC0\xAF"
     R"(",)" +
         record("1600").substr(1),
     std::nullopt},
    {"Latin1Byte",
     R"({"note":"caf)"
     "\xE9"
     R"(",)" +
         record("1600").substr(1),
     std::nullopt},
    {"EncodedSurrogate",
     R"({"note":")"
     "\xED\xA0\x80"
     R"(",)" +
         record("1600").substr(1),
     std::nullopt},
    {"LoneSurrogateEscape", R"({"note":"\ud800",)" + record("1600").substr(1), std::nullopt},
    {"RawControlCharInMode", record("1280", "800", "\"windowed\x01\""), std::nullopt},
    {"BadEscapeInMode", record("1280", "800", R"("windo\wed")"), std::nullopt},
    // Errors: skipped members must be well-formed.
    {"MalformedSkippedMember", R"({"x":[1,],)" + record("1600").substr(1), std::nullopt},
    {"UnclosedSkippedMember", R"({"x":[1,)" + record("1600").substr(1), std::nullopt},
    {"SkippedBareWord", R"({"x":yes,)" + record("1600").substr(1), std::nullopt},
};

// Runs every kCases row through each test below.
class ReadFormCase : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFormCase, TextIsReadAsExpected) {
  // Reads the text directly, without normalisation and without touching disk.
  const auto parsed = parse_settings_text(GetParam().text);
  if (GetParam().record) {
    // Streams the parser's error text, so a case that is wrongly refused shows why.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Compared before normalisation. For example, CapitalMode must read as "Windowed", not as the
    // defaults.
    EXPECT_EQ(*parsed, *GetParam().record);
  } else {
    // Only that an error occurs is checked, not its text.
    EXPECT_FALSE(parsed.has_value());
  }
}

#if !defined(_WIN32)
// POSIX only, because the load must be pointed at a temporary configuration home.
TEST_P(ReadFormCase, LoadGivesTheNormalisedRecordOrTheDefaults) {
  // Gives this test its own temporary configuration root, and settings_path names the settings
  // file below it.
  testing::TempConfigHome home;
  // Stores the case's bytes unchanged, NULs and invalid UTF-8 included.
  testing::write_file(home.settings_path(), GetParam().text);
  // A text that reads is then normalised, and any error gives the defaults. For example,
  // Size1366x768 reads fine but loads as 1280x800 windowed.
  const DisplaySettings expected = GetParam().record
                                       ? normalize_display_settings(*GetParam().record)
                                       : default_display_settings();
  // The same normalised record (or the defaults) must come back through load_display_settings as
  // from the direct parse and normalise.
  EXPECT_EQ(load_display_settings(), expected);
  // A load leaves even a malformed file as it was.
  EXPECT_EQ(testing::read_file(home.settings_path()), GetParam().text);
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, ReadFormCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavro
