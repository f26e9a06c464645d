// start_shell against a recording host: the order of registration, the static context handed to
// the host, and the fatal build failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/shell.hpp"
#include "support/config_home.hpp"

namespace tavro::host {
namespace {

// Each builder step appends its name here in call order. run prints the whole list to stderr so
// that EXPECT_EXIT can match it in the child process.
std::string g_calls;
// Global, so each test that sets it clears it afterwards.
std::string g_build_error;  // empty: build succeeds

// create_window always fails and find_window finds nothing. run prints the recorded calls and
// exits with 0, which ends start_shell in the death-test child.
class RecordingApp final : public App {
 public:
  explicit RecordingApp(StaticContext context) : context_(std::move(context)) {}
  const StaticContext& context() const override { return context_; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::string host_version() const override { return "recording host"; }
  std::expected<Window*, std::string> create_window(const MainWindowSpec&) override {
    return std::unexpected("no windows here");
  }
  Window* find_window(std::string_view) override { return nullptr; }
  bool request_exit(int) override { return true; }
  [[noreturn]] void exit_now(int code) override { std::exit(code); }
  [[noreturn]] void run() override {
    std::fprintf(stderr, "%srun\n", g_calls.c_str());
    std::exit(0);
  }

 private:
  StaticContext context_;
};

// Records every registration, and build as well. build fails with g_build_error when that text is
// not empty.
class RecordingBuilder final : public HostBuilder {
 public:
  void set_command_handler(CommandHandler) override { g_calls += "command_handler,"; }
  void set_setup_hook(SetupHook) override { g_calls += "setup_hook,"; }
  void register_scheme(std::string name, SchemeHandler) override {
    g_calls += "scheme:" + name + ",";
  }
  std::expected<std::unique_ptr<App>, std::string> build(StaticContext context) override {
    g_calls += "build,";
    if (!g_build_error.empty()) return std::unexpected(g_build_error);
    return std::make_unique<RecordingApp>(std::move(context));
  }
};

}  // namespace

// start_shell gets its builder from here, so the first recorded entry is "builder,".
std::unique_ptr<HostBuilder> make_host_builder() {
  g_calls += "builder,";
  return std::make_unique<RecordingBuilder>();
}

}  // namespace tavro::host

namespace tavro {
namespace {

TEST(StartShellDeathTest, RegistersInOrderThenBuildsAndRuns) {
  // Points XDG_CONFIG_HOME and XDG_STATE_HOME at a fresh temporary folder, so no real settings,
  // logs or crash reports are touched.
  const testing::TempConfigHome home;
  EXPECT_EXIT(start_shell(), ::testing::ExitedWithCode(0),
              "^builder,command_handler,setup_hook,scheme:tavroasset,build,run\n$");
}

TEST(StartShellDeathTest, ABuildFailureIsFatalWithTheHostsDescription) {
  const testing::TempConfigHome home;
  host::g_build_error = "cannot open display: :99";
  EXPECT_DEATH(start_shell(), "^error while running Tavro: cannot open display: :99\n$");
  // Cleared so that later tests in the same process build successfully.
  host::g_build_error.clear();
  // The log has the line too; a failure the program reports itself is no crash: no report.
  const auto folder = home.state_dir() / "com.fennickworks.tavro";
  const auto log = testing::read_file(folder / "tavro.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find(" error shell: error while running Tavro: cannot open display: :99\n"),
            std::string::npos)
      << *log;
  EXPECT_FALSE(std::filesystem::exists(folder / "last-crash"));
  // No file in the folder may start with "crash-".
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("crash-")) << entry.path();
  }
}

TEST(StaticContext, CarriesTheConfigurationPageIconAndAccessCheck) {
  const host::StaticContext context = shell_static_context();
  EXPECT_EQ(context.product_name, "Tavro");
  EXPECT_EQ(context.version, "0.5.0");
  EXPECT_EQ(context.identifier, "com.fennickworks.tavro");
  EXPECT_EQ(context.package_name, "tavro-desktop");
  ASSERT_EQ(context.frontend.size(), 1u);
  EXPECT_EQ(context.frontend[0].key, "/index.html");
  EXPECT_EQ(context.frontend[0].content_type, "text/html");
  // The frontend is one HTML page of 427 bytes. The icon is 32 by 32 RGBA, so 32 * 32 * 4 = 4096
  // bytes.
  EXPECT_EQ(context.frontend[0].bytes.size(), 427u);
  EXPECT_EQ(context.window_icon.width, 32u);
  EXPECT_EQ(context.window_icon.height, 32u);
  EXPECT_EQ(context.window_icon.rgba.size(), 4096u);

  ASSERT_TRUE(context.access);
  const host::PageOrigin local{host::PageOrigin::Kind::local, ""};
  const host::PageOrigin foreign{host::PageOrigin::Kind::remote, "https://example.com/"};
  // A local page may call quit_app, while a remote origin is refused with the ACL message.
  EXPECT_TRUE(context.access("quit_app", local, "main", "main"));
  EXPECT_EQ(context.access("quit_app", foreign, "main", "main").error(),
            "Command quit_app not allowed by ACL");
}

}  // namespace
}  // namespace tavro
