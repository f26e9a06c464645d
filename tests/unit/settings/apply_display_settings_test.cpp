/*
 * Checks that apply_display_settings sends a fixed sequence of calls for each display mode to a
 * FakeWindow, which logs every call, and that the window ends in the expected fullscreen, frame
 * and size state. One table drives three parameterised tests: a single apply, two applies in a
 * row, and a failure forced at each step through fail_at. Separate tests cover fullscreen with no
 * monitor or a failing monitor query, leaving fullscreen for windowed, and a partial apply that
 * stops midway. The last tests check that find_main_window matches the label "main" exactly on a
 * FakeApp.
 */
#include "settings/apply_display_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.hpp"

namespace tavro {
namespace {

using testing::FakeApp;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

// The error the failure test expects when a step fails and the fake's default failure text is in
// use.
const std::string kSendFailure = "runtime error: failed to send message to the webview";

// One table row: the settings to apply, the exact call log expected, and the window state
// afterwards.
struct Sequence {
  std::string name;
  DisplaySettings settings;
  // Expected calls in order. The failure test also uses their count as the number of steps to
  // break, one run per step.
  Calls calls;
  // The window afterwards (the fake starts framed, not fullscreen, monitor 1920x1080).
  bool fullscreen;
  bool decorations;
  // Windowed and borderless rows expect a LogicalSize equal to the stored width and height. The
  // fullscreen row expects a PhysicalSize equal to the monitor.
  WindowSize size;
};

// Prints only the row name, so a gtest failure message says which row failed.
std::ostream& operator<<(std::ostream& out, const Sequence& s) {
  return out << s.name;
}

// In the fullscreen row the stored 1280x720 is ignored: the size comes from the fake's 1920x1080
// monitor. The frame is also switched off before fullscreen is switched on, the reverse of the
// windowed order.
const Sequence kSequences[] = {
    {"Windowed",
     {1280, 800, "windowed"},
     {"fullscreen off", "frame on", "size logical 1280x800"},
     false,
     true,
     LogicalSize{1280, 800}},
    {"WindowedLarge",
     {2560, 1440, "windowed"},
     {"fullscreen off", "frame on", "size logical 2560x1440"},
     false,
     true,
     LogicalSize{2560, 1440}},
    {"Borderless",
     {1600, 900, "borderless"},
     {"fullscreen off", "frame off", "size logical 1600x900"},
     false,
     false,
     LogicalSize{1600, 900}},
    {"FullscreenTakesTheMonitorsSize",
     {1280, 720, "fullscreen"},
     {"frame off", "fullscreen on", "nearest_monitor", "size physical 1920x1080"},
     true,
     false,
     PhysicalSize{1920, 1080}},
    // Modes that are not one of the three are treated as windowed.
    {"CapitalisedFullscreen",
     {1920, 1080, "Fullscreen"},
     {"fullscreen off", "frame on", "size logical 1920x1080"},
     false,
     true,
     LogicalSize{1920, 1080}},
    {"EmptyMode",
     {1600, 900, ""},
     {"fullscreen off", "frame on", "size logical 1600x900"},
     false,
     true,
     LogicalSize{1600, 900}},
    {"UnnormalisedSize",
     {4294967295u, 1, "borderless"},
     {"fullscreen off", "frame off", "size logical 4294967295x1"},
     false,
     false,
     LogicalSize{4294967295.0, 1}},
};

class ApplySequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(ApplySequence, IssuesTheModesStepsInOrder) {
  FakeWindow window;
  // ASSERT rather than EXPECT, so the state checks below never run on a failed apply.
  ASSERT_TRUE(apply_display_settings(window, GetParam().settings).has_value());
  EXPECT_EQ(window.calls, GetParam().calls);
  EXPECT_EQ(window.fullscreen, GetParam().fullscreen);
  EXPECT_EQ(window.decorations, GetParam().decorations);
  EXPECT_EQ(window.client_size, GetParam().size);
}

// The second apply starts from the state the first one left. The expected log still holds every
// step twice, so no step is skipped because the window already matches.
TEST_P(ApplySequence, ApplyingTwiceRepeatsEveryStepAndEndsInTheSameState) {
  FakeWindow window;
  ASSERT_TRUE(apply_display_settings(window, GetParam().settings).has_value());
  ASSERT_TRUE(apply_display_settings(window, GetParam().settings).has_value());
  Calls twice = GetParam().calls;
  // Appends a second copy of the row's calls. For example, Windowed's three calls become six.
  twice.insert(twice.end(), GetParam().calls.begin(), GetParam().calls.end());
  EXPECT_EQ(window.calls, twice);
  EXPECT_EQ(window.fullscreen, GetParam().fullscreen);
  EXPECT_EQ(window.decorations, GetParam().decorations);
  EXPECT_EQ(window.client_size, GetParam().size);
}

// Each step is broken in turn on a fresh window. The test checks the result and checks that no
// call follows the broken one.
TEST_P(ApplySequence, AFailureAtEachStepStopsThereUnlessTheStepIsIgnored) {
  const bool fullscreen_mode = GetParam().settings.mode == "fullscreen";
  // Steps are 1-based, matching fail_at. For Windowed, step 2 makes "frame on" fail.
  for (std::size_t step = 1; step <= GetParam().calls.size(); ++step) {
    FakeWindow window;
    window.fail_at = step;
    const Status result = apply_display_settings(window, GetParam().settings);
    // In fullscreen, the monitor query (step 3) and the monitor-sized resize (step 4) may fail.
    const bool ignored = fullscreen_mode && step >= 3;
    if (ignored) {
      EXPECT_TRUE(result.has_value()) << "step " << step;
    } else {
      ASSERT_FALSE(result.has_value()) << "step " << step;
      EXPECT_EQ(result.error(), kSendFailure);
    }
    // The log always ends at the broken call. An error stops the sequence, and a failed monitor
    // query (step 3) leaves no size to set, so step 4 is never made.
    const Calls made(GetParam().calls.begin(),
                     GetParam().calls.begin() + static_cast<std::ptrdiff_t>(step));
    EXPECT_EQ(window.calls, made) << "step " << step;
  }
}

// Each row's name field becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Table, ApplySequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyFullscreen, NoMonitorStillSucceedsWithoutAResize) {
  FakeWindow window;
  // An empty optional is a query that succeeds but finds no monitor. The next test uses an
  // unexpected value for a query that fails outright.
  window.monitor = std::optional<MonitorInfo>();
  ASSERT_TRUE(apply_display_settings(window, {1920, 1080, "fullscreen"}).has_value());
  EXPECT_EQ(window.calls, (Calls{"frame off", "fullscreen on", "nearest_monitor"}));
  EXPECT_TRUE(window.fullscreen);
  // client_size is an optional that stays empty because no resize call was made.
  EXPECT_FALSE(window.client_size.has_value());
}

TEST(ApplyFullscreen, MonitorQueryFailureStillSucceedsWithoutAResize) {
  FakeWindow window;
  window.monitor = std::unexpected(std::string("no monitor information"));
  ASSERT_TRUE(apply_display_settings(window, {1920, 1080, "fullscreen"}).has_value());
  EXPECT_EQ(window.calls, (Calls{"frame off", "fullscreen on", "nearest_monitor"}));
  EXPECT_FALSE(window.client_size.has_value());
}

TEST(ApplyFullscreen, StoredSizePlaysNoPart) {
  FakeWindow window;
  // A 2560x1440 monitor against a stored 1280x720 shows that the resize follows the monitor alone.
  window.monitor = std::optional<MonitorInfo>(MonitorInfo{2560, 1440});
  ASSERT_TRUE(apply_display_settings(window, {1280, 720, "fullscreen"}).has_value());
  EXPECT_EQ(window.client_size, WindowSize(PhysicalSize{2560, 1440}));
}

TEST(ApplyTransitions, FullscreenThenWindowed) {
  FakeWindow window;
  ASSERT_TRUE(apply_display_settings(window, {1280, 720, "fullscreen"}).has_value());
  // Clearing the log means only the second apply's calls are compared.
  window.calls.clear();
  ASSERT_TRUE(apply_display_settings(window, {1920, 1080, "windowed"}).has_value());
  // Leaving fullscreen switches fullscreen off before restoring the frame, so the window is in
  // neither state while the frame returns.
  EXPECT_EQ(window.calls, (Calls{"fullscreen off", "frame on", "size logical 1920x1080"}));
  EXPECT_FALSE(window.fullscreen);
  EXPECT_TRUE(window.decorations);
  EXPECT_EQ(window.client_size, WindowSize(LogicalSize{1920, 1080}));
}

TEST(ApplyTransitions, AStoppedApplyKeepsTheStepsAlreadyMade) {
  FakeWindow window;
  window.fail_at = 3;  // the resize
  // The fake reports this text instead of its default, and the Status must carry it unchanged.
  window.failure_text = "resize refused";
  const Status result = apply_display_settings(window, {1600, 900, "borderless"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "resize refused");
  EXPECT_FALSE(window.decorations);  // the frame step stays in effect
  // No rollback happens: the frame stays off, and the resize that failed leaves no size set.
  EXPECT_FALSE(window.client_size.has_value());
}

TEST(FindMainWindow, FindsTheWindowLabelledMain) {
  FakeApp app;
  app.add_window("other");
  FakeWindow& main = app.add_window("main");
  // Returns a pointer to the matching window itself, found with a single find_window call for the
  // label "main".
  EXPECT_EQ(find_main_window(app), &main);
  EXPECT_EQ(app.calls, (Calls{"find_window main"}));
}

TEST(FindMainWindow, NoneWhenAbsentOrLabelledDifferently) {
  FakeApp app;
  EXPECT_EQ(find_main_window(app), nullptr);
  app.add_window("Main");
  app.add_window("main ");
  // The label must match byte for byte, so case and a trailing space both fail. nullptr is
  // returned for both these labels and for no windows at all.
  EXPECT_EQ(find_main_window(app), nullptr);
}

}  // namespace
}  // namespace tavro
