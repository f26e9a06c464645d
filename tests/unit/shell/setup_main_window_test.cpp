// The setup hook against the recording fake host: the settings file at first start, the window it
// creates for each stored mode, and how creation and apply failures come back.
#include <gtest/gtest.h>

#include "settings/display_settings.hpp"
#include "shell/shell.hpp"
#include "support/config_home.hpp"
#include "support/fake_host.hpp"

namespace tavro {
namespace {

using testing::FakeApp;
using testing::ScopedEnv;
using testing::TempConfigHome;

// Runs the main-window setup hook against a recording fake host and checks what it writes and
// creates. Each fixture test gets a fresh temporary config home, a valid start address in
// TAVRO_DESKTOP_URL and a FakeApp, which keeps the specs it was asked to create, a journal of host
// calls and per-window call lists. The checks cover the bytes of the settings file, the fields of
// the created window spec and the order of the calls that bring the window into its stored mode.
// Failures in window creation or in that apply step come back as the hook's Status, while an
// invalid start address ends the process.
const std::string kDefaultsFile =
    "{\n  \"display\": {\n    \"width\": 1280,\n    \"height\": 800,\n    \"mode\": \"windowed\"\n"
    "  }\n}\n";

// Members are built in declaration order, so the config home and the address variable are in place
// before the fake host exists and before any test body runs.
class SetupMainWindow : public ::testing::Test {
 protected:
  TempConfigHome home;
  ScopedEnv url{"TAVRO_DESKTOP_URL", "http://127.0.0.1:3001/"};
  FakeApp app;
};

TEST_F(SetupMainWindow, FirstStartWritesTheDefaultsAndOpensAFramedWindow) {
  ASSERT_TRUE(setup_main_window(app));

  EXPECT_EQ(testing::read_file(home.settings_path()), kDefaultsFile);
  ASSERT_EQ(app.created.size(), 1u);
  const host::MainWindowSpec& window_spec = app.created[0];
  EXPECT_EQ(window_spec.label, "main");
  EXPECT_EQ(window_spec.webview_label, "main");
  EXPECT_EQ(window_spec.url, "http://127.0.0.1:3001/");
  EXPECT_EQ(window_spec.title, "Tavro");
  EXPECT_EQ(window_spec.inner_width, 1280.0);
  EXPECT_EQ(window_spec.inner_height, 800.0);
  EXPECT_EQ(window_spec.min_inner_width, 960.0);
  EXPECT_EQ(window_spec.min_inner_height, 600.0);
  EXPECT_TRUE(window_spec.decorations);
  EXPECT_EQ(window_spec.user_agent, "TavroDesktop/0.1 (linux)");
  EXPECT_TRUE(window_spec.https_scheme_form);
  // created first, then brought into the stored mode
  EXPECT_EQ(app.journal,
            (std::vector<std::string>{"create_window main", "main: fullscreen off",
                                      "main: frame on", "main: size logical 1280x800"}));
}

TEST_F(SetupMainWindow, OpensTheWindowInTheStoredMode) {
  struct C {
    std::string mode;
    std::uint32_t width, height;
    bool framed;
    std::vector<std::string> apply;
  };
  // The fullscreen case does not apply the stored 1280x720: after a nearest_monitor query it sets
  // a physical 1920x1080, while the two framed or borderless cases apply the stored logical size.
  for (const C& c : std::initializer_list<C>{
           {"borderless",
            1920,
            1080,
            false,
            {"fullscreen off", "frame off", "size logical 1920x1080"}},
           {"fullscreen",
            1280,
            720,
            false,
            {"frame off", "fullscreen on", "nearest_monitor", "size physical 1920x1080"}},
           {"windowed", 2560, 1440, true, {"fullscreen off", "frame on", "size logical 2560x1440"}},
       }) {
    // A new fake for each case, so created and calls hold only this iteration's window; the
    // fixture's app is unused here.
    FakeApp fresh;
    // The file is written in the same form a save produces, so the later equality check shows that
    // setup kept it rather than rewrote it.
    const std::string file = settings_written_form({c.width, c.height, c.mode});
    testing::write_file(home.settings_path(), file);

    ASSERT_TRUE(setup_main_window(fresh)) << c.mode;
    ASSERT_EQ(fresh.created.size(), 1u);
    EXPECT_EQ(fresh.created[0].decorations, c.framed) << c.mode;
    EXPECT_EQ(fresh.created[0].inner_width, c.width) << c.mode;
    EXPECT_EQ(fresh.created[0].inner_height, c.height) << c.mode;
    EXPECT_EQ(fresh.window("main")->calls, c.apply) << c.mode;
    EXPECT_EQ(testing::read_file(home.settings_path()), file) << "an existing file is kept";
  }
}

TEST_F(SetupMainWindow, AMalformedFileIsLeftAloneAndTheDefaultsAreUsed) {
  // The hook still succeeds, leaves the file's bytes as they were, and falls back to the 1280-wide
  // framed default.
  testing::write_file(home.settings_path(), "{\"display\": oops");
  ASSERT_TRUE(setup_main_window(app));
  EXPECT_EQ(testing::read_file(home.settings_path()), "{\"display\": oops");
  EXPECT_TRUE(app.created.at(0).decorations);
  EXPECT_EQ(app.created.at(0).inner_width, 1280.0);
}

TEST_F(SetupMainWindow, AFailedFirstWriteDoesNotStopStartUp) {
  // a plain file where the application's directory should be
  testing::write_file(home.root() / "com.fennickworks.tavro", "not a directory");
  ASSERT_TRUE(setup_main_window(app));
  EXPECT_EQ(app.created.size(), 1u);
}

TEST_F(SetupMainWindow, NoSettingsPathMeansNothingIsWritten) {
  // With both variables unset, no settings path can be found; home.settings_path() still names the
  // old temporary location, which is checked to stay absent.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  ASSERT_TRUE(setup_main_window(app));
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home.settings_path()));
}

TEST_F(SetupMainWindow, WindowCreationAndApplyFailuresAreTheHooksFailure) {
  // The fake's creation error text comes back unchanged as the hook's error.
  app.create_window_failure = "the engine could not start";
  EXPECT_EQ(setup_main_window(app), Status(std::unexpected("the engine could not start")));

  // The apply runs on the window the host has just created; make its first call fail.
  class FailingApp : public FakeApp {
    std::expected<host::Window*, std::string> create_window(
        const host::MainWindowSpec& window_spec) override {
      auto window = FakeApp::create_window(window_spec);
      // fail_at = 2 is set on the window just created, so the apply stops at its second call; the
      // recorded calls end at "frame on", and the size step never runs.
      this->window("main")->fail_at = 2;
      return window;
    }
  } failing;
  EXPECT_EQ(setup_main_window(failing),
            Status(std::unexpected("runtime error: failed to send message to the webview")));
  EXPECT_EQ(failing.window("main")->calls,
            (std::vector<std::string>{"fullscreen off", "frame on"}));
}

TEST(SetupMainWindowDeathTest, AnInvalidStartAddressIsFatalAfterTheFirstWrite) {
  TempConfigHome home;
  ScopedEnv url{"TAVRO_DESKTOP_URL", ""};
  FakeApp app;
  // The pattern is anchored at both ends, so the process must print exactly this one line; the
  // empty address shows as "()".
  EXPECT_DEATH((void)setup_main_window(app),
               "^TAVRO_DESKTOP_URL is not a valid URL \\(\\): relative URL without a base\n$");
  // the death test ran in a child: its first write is visible here, and no window was made
  EXPECT_EQ(testing::read_file(home.settings_path()), kDefaultsFile);
}

}  // namespace
}  // namespace tavro
