// What a game window loads when the game cannot be shown, over the shell's rules: after a stop,
// the game again once after a settled run, else the "stopped" page; after a failed load, the
// unreachable page; when the network comes back, the retry.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/common/page_care.hpp"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;
using Clock = PageCare::Clock;

// The start address given to PageCare; shows_unreachable_page in rules() compares failing URIs
// against it, so only failures of this exact address get the unreachable page.
constexpr char kStart[] = "https://tavro.fennickworks.com/steam";
// The shell's origin; every page PageCare returns here is this origin in front of the path text
// the rules give, e.g. "/unreachable.html?n=1" comes back as kOrigin + "/unreachable.html?n=1".
constexpr char kOrigin[] = "https://tavro.localhost";

// Builds a rule set whose hooks are small, checkable functions, so each test can read PageCare's
// choice straight off the returned string.
WindowRules rules() {
  WindowRules r;
  r.unreachable_page_key = "/unreachable.html";
  // The third argument is ignored; a failure on any other URI returns false, which
  // OtherFailuresAreThePagesBusiness relies on.
  r.shows_unreachable_page = [](const LoadFailure& f, std::string_view start, std::string_view) {
    return f.failing_uri == start;
  };
  // The failure count goes into the query, so the tests can watch PageCare count: n=1, n=2, then
  // n=1 again after a commit.
  r.unreachable_page = [](const LoadFailure&, unsigned failures) {
    return "/unreachable.html?n=" + std::to_string(failures);
  };
  // A run is settled only when strictly longer than 60 s: 61 s reloads, 5 s does not, and exactly
  // 60 s would not either.
  r.reloads_by_itself = [](Clock::duration ran) { return ran > 60s; };
  // The reason becomes one letter, crashed as "c" and any other reason as "m", and the address is
  // appended as is, so tests compare whole strings.
  r.stopped_page = [](StopReason reason, std::string_view address) {
    return std::string("/stopped.html?r=") + (reason == StopReason::crashed ? "c" : "m") +
           "&a=" + std::string(address);
  };
  return r;
}

// Mirrors rules().stopped_page with kOrigin in front; the default 'c' matches StopReason::crashed.
std::string stopped_page(std::string_view address, char reason = 'c') {
  return std::string(kOrigin) + "/stopped.html?r=" + reason + "&a=" + std::string(address);
}

class PageCareTest : public ::testing::Test {
 protected:
  WindowRules rules_ = rules();
  PageCare care_{rules_, kStart, std::string(kOrigin) + "/", kOrigin};
  // Only offsets from t0_ matter to the tests, so the wall time at construction has no effect.
  Clock::time_point t0_ = Clock::now();
};

TEST_F(PageCareTest, StopBeforeAnyDocumentShowsTheStoppedPageForTheStart) {
  // Nothing has committed yet, so the stopped page names the start address.
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_), stopped_page(kStart));
}

TEST_F(PageCareTest, StopEndedOnPurposeLoadsNothing) {
  care_.committed(kStart, t0_);
  // A stop with no reason loads nothing, even after a 120 s run that would otherwise count as
  // settled.
  EXPECT_EQ(care_.stopped(std::nullopt, t0_ + 120s), std::nullopt);
}

TEST_F(PageCareTest, SettledGameReloadsOnceThenTheStoppedPage) {
  const std::string game = std::string(kStart) + "?table=4";
  care_.committed(game, t0_);
  // 61 s is past the 60 s rule, so the game's own address, query included, is loaded again.
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_ + 61s), game);
  // Stopped again before the game commits again: the page, not a second reload.
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_ + 62s), stopped_page(game));
}

TEST_F(PageCareTest, QuickStopShowsThePageWithTheReason) {
  care_.committed(kStart, t0_);
  // 5 s is not settled, so the page is shown, and exceeded_memory gives the letter 'm'.
  EXPECT_EQ(care_.stopped(StopReason::exceeded_memory, t0_ + 5s), stopped_page(kStart, 'm'));
}

TEST_F(PageCareTest, StopWhileAShellPageIsShownShowsThePageForTheLastGame) {
  care_.committed(kStart, t0_);
  // Committing a shell page ends the game's run, so even 120 s later the answer is the page naming
  // the last game, not a reload.
  care_.committed(stopped_page(kStart), t0_ + 1s);
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_ + 120s), stopped_page(kStart));
}

TEST_F(PageCareTest, GameCommittedAgainAfterAReloadMayReloadAgainOnceSettled) {
  care_.committed(kStart, t0_);
  ASSERT_EQ(care_.stopped(StopReason::crashed, t0_ + 61s), kStart);
  // A new commit of the game starts a new run; a stop 1 s later is quick and gets the page.
  care_.committed(kStart, t0_ + 62s);
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_ + 63s), stopped_page(kStart));
  care_.committed(kStart, t0_ + 64s);
  // Committed at 64 s and stopped at 130 s: 66 s is over 60 s, so the once-only reload is
  // available again after each game commit.
  EXPECT_EQ(care_.stopped(StopReason::crashed, t0_ + 130s), kStart);
}

TEST_F(PageCareTest, FailedStartShowsTheUnreachablePageCountingFailures) {
  const LoadFailure failure{LoadError::connection_refused, kStart, "refused"};
  EXPECT_EQ(care_.load_failed(failure), std::string(kOrigin) + "/unreachable.html?n=1");
  EXPECT_EQ(care_.load_failed(failure), std::string(kOrigin) + "/unreachable.html?n=2");
  // A commit of the start address resets the failure count, so the next failure is counted as 1.
  care_.committed(kStart, t0_);
  EXPECT_EQ(care_.load_failed(failure), std::string(kOrigin) + "/unreachable.html?n=1");
}

TEST_F(PageCareTest, OtherFailuresAreThePagesBusiness) {
  // The failing URI is not the start address, so the rule declines and PageCare returns nullopt.
  EXPECT_EQ(care_.load_failed({LoadError::host_not_found, "https://cdn.example/x", ""}),
            std::nullopt);
}

TEST_F(PageCareTest, NetworkBackRetriesOnlyWhileTheUnreachablePageShowsAndNothingLoads) {
  // No unreachable page is shown yet, so the network coming back retries nothing.
  EXPECT_EQ(care_.network_back(false), std::nullopt);
  const auto page = care_.load_failed({LoadError::offline, kStart, ""});
  ASSERT_TRUE(page);
  care_.committed(*page, t0_);
  // The argument true stands for a load in progress; no retry is given while one runs.
  EXPECT_EQ(care_.network_back(true), std::nullopt);
  EXPECT_EQ(care_.network_back(false), kStart);
  care_.committed(kStart, t0_ + 1s);
  // Once the game has committed, the unreachable page is gone and nothing is retried.
  EXPECT_EQ(care_.network_back(false), std::nullopt);
}

TEST_F(PageCareTest, NoRulesNoPages) {
  // A default WindowRules has no hooks set; PageCare then offers no page for stops or failures.
  const WindowRules none;
  PageCare care(none, kStart, std::string(kOrigin) + "/", kOrigin);
  care.committed(kStart, t0_);
  EXPECT_EQ(care.stopped(StopReason::crashed, t0_ + 120s), std::nullopt);
  EXPECT_EQ(care.load_failed({LoadError::offline, kStart, ""}), std::nullopt);
}

}  // namespace
}  // namespace tavro::host
