// When the loop ends and with which status: the same rules on every backend.

#include <gtest/gtest.h>

#include "host/common/exit_rules.hpp"

namespace tavro::host {
namespace {

using Answer = ExitRules::Answer;

TEST(ExitRules, BeforeTheLoopTheLastCodeHoldsAndTheLoopNeverStarts) {
  ExitRules rules;
  EXPECT_EQ(rules.request(4), Answer::kept);
  EXPECT_EQ(rules.request(7), Answer::kept);
  EXPECT_FALSE(rules.loop_starting());
  rules.loop_ended();
  EXPECT_EQ(rules.status(), 7);
}

TEST(ExitRules, WhileRunningTheFirstCodeHolds) {
  ExitRules rules;
  ASSERT_TRUE(rules.loop_starting());
  EXPECT_EQ(rules.request(2), Answer::stop_loop);
  // The last window going afterwards asks for 0: the shell's code stays.
  EXPECT_EQ(rules.request(0), Answer::stop_loop);
  rules.loop_ended();
  EXPECT_EQ(rules.status(), 2);
}

TEST(ExitRules, NothingAskedIsZeroAndNothingIsTakenAfterTheEnd) {
  ExitRules rules;
  ASSERT_TRUE(rules.loop_starting());
  EXPECT_FALSE(rules.ended());
  rules.loop_ended();
  EXPECT_TRUE(rules.ended());
  EXPECT_EQ(rules.request(5), Answer::refused);
  EXPECT_EQ(rules.status(), 0);
}

}  // namespace
}  // namespace tavro::host
