// The simdjson reading of page-call arguments against nlohmann's: the same verdict, the same
// values, down to the kind of each number.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/gtk/bridge_wire.hpp"
#include "host/gtk/json_read.hpp"

namespace tavro::host::gtk {
namespace {

using nlohmann::json;

// Equal values with equal kinds all the way down (nlohmann's == takes 0 and 0u as equal).
::testing::AssertionResult same(const json& a, const json& b) {
  // Kinds are compared first, so an integer against a float, or a signed 0 against an unsigned 0u,
  // fails here even though nlohmann's == would take the values as equal.
  if (a.type() != b.type()) {
    return ::testing::AssertionFailure() << a.dump() << " (" << a.type_name() << ") against "
                                         << b.dump() << " (" << b.type_name() << ")";
  }
  if (a.is_structured()) {
    if (a.size() != b.size())
      return ::testing::AssertionFailure() << a.dump() << " against " << b.dump();
    // Both containers are walked in step. Their sizes already match, so j never passes b's end,
    // and for objects the keys have to line up pair by pair.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (a.is_object() && i.key() != j.key()) {
        return ::testing::AssertionFailure() << "key " << i.key() << " against " << j.key();
      }
      // The first failure found below is returned unchanged, so the message names the deepest pair
      // that differs.
      if (auto inner = same(*i, *j); !inner) return inner;
    }
    return ::testing::AssertionSuccess();
  }
  // Compared by their bits: -0.0 and 0.0 differ.
  if (a.is_number_float()) {
    const double x = a.get<double>(), y = b.get<double>();
    // x != y alone takes -0.0 and 0.0 as equal, so the sign bit is checked too.
    if (std::signbit(x) != std::signbit(y) || x != y) {
      return ::testing::AssertionFailure() << a.dump() << " against " << b.dump();
    }
    return ::testing::AssertionSuccess();
  }
  // What is left (strings, booleans, null and integers of one kind) can use nlohmann's == safely,
  // because the kinds already match.
  if (a != b) return ::testing::AssertionFailure() << a.dump() << " against " << b.dump();
  return ::testing::AssertionSuccess();
}

std::string nested(int depth) {
  // nested(2) gives "[[1]]": depth counts the brackets on each side.
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST(ReadJson, SimdjsonReadsAsNlohmannDoes) {
  const std::string cases[] = {
      R"({"width":1920,"height":1080.5,"title":"x","on":true,"off":false,"none":null})",
      // repeated keys: the last one wins
      R"({"a":1,"b":2,"a":{"c":3}})",
      R"({"a":[1,2],"a":"x"})",
      // numbers of every kind, and where the two readers' limits lie
      "0",
      "-0",
      "[0,-0]",
      "[1,-1]",
      "-0.0",
      "0.0",
      "[-0.0,0]",
      "1e2",
      "1E+2",
      "-1.5e-3",
      "0.1",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "1e308",
      "1e309",
      "-1e400",
      "5e-324",
      "1.5e-400",
      R"({"date":"2024-01-05","n":0})",
      // strings: escapes, NUL, text beyond ASCII, invalid UTF-8, raw control characters
      R"("\u0000\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
      "\"\xC3\xA9\xF0\x9F\x98\x80\"",
      "\"\xFF\"",
      "\"\xED\xA0\x80\"",
      "{\"\xC0\xAF\":1}",
      "\"a\x01\"",
      "\"a\x7F\"",
      // the shape of the text
      "",
      " ",
      "{}",
      "[]",
      " {} ",
      "\t[1]\r\n",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "[1 2]",
      "1 2",
      "01",
      "1.",
      ".5",
      "+1",
      "NaN",
      "tru",
      "nul",
      "[true,false,null]",
      "\xEF\xBB\xBF{}",
      "{} x",
      "/*c*/{}",
      nested(10),
      nested(1000),
      nested(1025),
      nested(5000),
  };
  for (const auto& text : cases) {
    // With a null callback and exceptions turned off, bad text gives a discarded value instead of
    // a throw, and that is the reference verdict.
    const auto reference = json::parse(text, nullptr, false);
    const auto read = read_json_simd(text);
    // Only the first 80 characters are printed, so the deep nested cases do not flood the output.
    ASSERT_EQ(read.has_value(), !reference.is_discarded()) << text.substr(0, 80);
    if (read) {
      EXPECT_TRUE(same(*read, reference)) << text.substr(0, 80);
    }
  }
}

TEST(ReadJson, LargeArgumentsReadTheSameThroughThePageCallPath) {
  // One byte over kSimdJsonFrom makes every text below longer than that limit, whatever follows
  // the padding.
  const std::string pad(kSimdJsonFrom + 1, 'x');
  const std::string cases[] = {
      R"({"pad":")" + pad + R"(","n":-0,"m":0,"k":[1.5,-2,3],"k":"last"})",
      R"({"pad":")" + pad + R"(","mode":"\ud800"})",
      R"({"pad":")" + pad + "\",\"bad\":\"\xFF\"}",
      R"({"pad":")" + pad + R"(","cut":)",
      "[" + nested(2000) + ",\"" + pad + "\"]",
  };
  for (const auto& text : cases) {
    // The command is named "x", which is why the expected error text names command x.
    auto args = page_arguments('j', text, "x");
    auto fixed = text;
    if (const auto at = fixed.find("\\ud800"); at != std::string::npos)
      fixed.replace(at, 6, "\\ufffd");
    const auto reference = json::parse(fixed, nullptr, false);
    // The last 40 characters are printed because the start of every case is padding.
    ASSERT_EQ(args.has_value(), !reference.is_discarded()) << text.substr(text.size() - 40);
    if (args) {
      EXPECT_TRUE(same(std::get<json>(*args), reference)) << text.substr(text.size() - 40);
    } else {
      EXPECT_EQ(args.error(), "the arguments of command x are not valid JSON");
    }
  }
}

}  // namespace
}  // namespace tavro::host::gtk
