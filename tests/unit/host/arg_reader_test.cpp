// Reading a call's arguments one per line: the first failure is the one the page gets, and
// nothing after it is read.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/common/args.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// Reads one argument of each kind from a single payload. A null value read as optional comes back
// as nullopt, and get() returns the value held in the callable's expected. The reader converts to
// true only because no read failed.
TEST(ArgReader, ReadsEveryArgumentWhenAllAreGood) {
  const PagePayload payload =
      json{{"name", "a"}, {"count", 3}, {"on", true}, {"x", 1.5}, {"skip", nullptr}};
  const Args args(payload, "demo.op");
  ArgReader read(args);
  EXPECT_EQ(read.string("name"), "a");
  EXPECT_EQ(read.u32("count"), 3u);
  EXPECT_EQ(read.boolean("on"), true);
  EXPECT_EQ(read.number("x"), 1.5);
  EXPECT_EQ(read.optional_string("skip"), std::nullopt);
  EXPECT_EQ(read.get([] { return std::expected<int, std::string>(7); }), 7);
  EXPECT_TRUE(read);
}

// The same five reads run against each case. Only the first failure is kept in failure(), and the
// last callable must never run once a failure is held.
TEST(ArgReader, TheFirstFailureWinsAndStopsTheReading) {
  struct Case {
    const char* what;
    json args;
    std::string failure;
  };
  // In the first case "count" is also mistyped, but "name" is read first, so its missing-key text
  // is kept. In the third case both keys are good, so the failing get() supplies the failure, and
  // its text is kept as given, without the invalid-args wrapping.
  const Case cases[] = {
      {"first missing", json{{"count", "x"}},
       "invalid args `name` for command `demo.op`: command demo.op missing required key name"},
      {"second mistyped, third missing", json{{"name", "a"}, {"count", "x"}},
       "invalid args `count` for command `demo.op`: invalid type: string \"x\", expected u32"},
      {"a reading of the backend's own", json{{"name", "a"}, {"count", 1}}, "no such menu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PagePayload payload = c.args;
    const Args args(payload, "demo.op");
    ArgReader read(args);
    bool later_read = false;
    read.string("name");
    read.u32("count");
    read.get([] { return std::expected<int, std::string>(std::unexpected("no such menu")); });
    // Sets later_read only if called. It must stay false, which shows that get() skips its
    // callable after an earlier failure.
    read.get([&] {
      later_read = true;
      return std::expected<int, std::string>(1);
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().error(), c.failure);
    EXPECT_FALSE(later_read);
  }
}

}  // namespace
}  // namespace tavro::host
