// The host's routing of one page call, as every backend uses it: who may call, then the host's
// operations, then the shell's commands, and the texts of the refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/common/builder.hpp"
#include "host/common/routing.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// Admits only `admitted` for window "main"; records whom it was asked about.
struct RecordingAccess {
  std::string admitted;
  std::vector<std::string> asked;
  AccessCheck check() {
    return [this](std::string_view command, const PageOrigin&, std::string_view window,
                  std::string_view) -> std::expected<void, std::string> {
      asked.emplace_back(command);
      if (command == admitted && window == "main") return {};
      return std::unexpected(access_refusal_text(command));
    };
  }
};

// Answers `name` with `reply_json`, records that it ran.
struct Runner {
  Runner(std::string answered, std::string reply)
      : name(std::move(answered)), reply_json(std::move(reply)) {}
  std::string name;
  std::string reply_json;
  std::vector<std::string> ran;
  CallRunner runner() {
    return [this](std::string_view called, const PagePayload&) -> std::optional<PageReply> {
      ran.emplace_back(called);
      if (called != name) return std::nullopt;
      return PageReply(JsonText{reply_json});
    };
  }
};

enum class Site { main_window, other_window, no_caller };

struct Case {
  const char* what;
  std::string call;
  std::string admitted;  // what the access table admits
  Site site;
  bool with_access;
  PageReply expected;
  bool table_asked;
  const char* host_ran;     // the host runner ran with this name ("" none)
  const char* command_ran;  // the command runner ran with this name ("" none)
};

TEST(Routing, WhoMayCallAndWhatAnswers) {
  const PageReply refused_quit = std::unexpected("Command quit_app not allowed by ACL");
  const Case cases[] = {
      {"admitted command", "load_settings", "load_settings", Site::main_window, true,
       JsonText{R"({"display":{}})"}, true, "", "load_settings"},
      {"admitted host operation", "app.version", "app.version", Site::main_window, true,
       JsonText{"\"0.5.0\""}, true, "app.version", ""},
      {"admitted, nothing answers", "quit_app", "quit_app", Site::main_window, true,
       std::unexpected("Command quit_app not found"), true, "", "quit_app"},
      {"admitted host operation the host does not run", "window.title", "window.title",
       Site::main_window, true, std::unexpected("Command window.title not found"), true,
       "window.title", ""},
      {"refused by the table, in the page's spelling", "Quit_App", "quit_app", Site::main_window,
       true, std::unexpected("Command Quit_App not allowed by ACL"), true, "", ""},
      {"another window is the table's business", "quit_app", "quit_app", Site::other_window, true,
       refused_quit, true, "", ""},
      {"no caller: the table is never asked", "quit_app", "quit_app", Site::no_caller, true,
       refused_quit, false, "", ""},
      {"no access table", "quit_app", "quit_app", Site::main_window, false, refused_quit, false, "",
       ""},
      {"nameless", "", "", Site::main_window, true, std::unexpected("Command  not allowed by ACL"),
       false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingAccess access;
    access.admitted = c.admitted;
    Runner host{"app.version", "\"0.5.0\""};
    Runner commands{"load_settings", R"({"display":{}})"};
    std::optional<Caller> caller;
    if (c.site != Site::no_caller) {
      caller = Caller{PageOrigin{PageOrigin::Kind::remote, "http://127.0.0.1:3001/"},
                      c.site == Site::main_window ? "main" : "second", "main"};
    }
    const PageReply reply =
        route_call(c.call, json::object(), caller, c.with_access ? access.check() : AccessCheck{},
                   host.runner(), commands.runner());
    EXPECT_EQ(reply, c.expected);
    EXPECT_EQ(!access.asked.empty(), c.table_asked);
    EXPECT_EQ(host.ran, std::string(c.host_ran).empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.host_ran});
    EXPECT_EQ(commands.ran, std::string(c.command_ran).empty()
                                ? std::vector<std::string>{}
                                : std::vector<std::string>{c.command_ran});
  }
}

TEST(Routing, MissingRunnersAnswerNotFound) {
  EXPECT_EQ(run_call("app.version", json::object(), nullptr, nullptr),
            PageReply(std::unexpected("Command app.version not found")));
  EXPECT_EQ(run_call("load_settings", json::object(), nullptr, nullptr),
            PageReply(std::unexpected("Command load_settings not found")));
}

// A bridge that can answer later: the host's operations get the reply's way and answer when
// they will; a refusal and the shell's commands are answered at once, as before.
TEST(Routing, AnsweringThroughAReplyTo) {
  const Caller caller{PageOrigin{PageOrigin::Kind::remote, "http://127.0.0.1:3001/"}, "main",
                      "main"};
  // Everything but app.name is admitted.
  const AccessCheck access = [](std::string_view command, const PageOrigin&, std::string_view,
                                std::string_view) -> std::expected<void, std::string> {
    if (command == "app.name") return std::unexpected(access_refusal_text(command));
    return {};
  };
  Runner commands{"load_settings", R"({"display":{}})"};
  ReplyTo kept;  // the host operation's reply, held for later
  const HostCallRunner later = [&](std::string_view, const PagePayload&, ReplyTo reply) {
    kept = std::move(reply);
  };
  std::vector<PageReply> replies;
  const ReplyTo collect = [&](PageReply reply) { replies.push_back(std::move(reply)); };

  route_call("app.version", json::object(), caller, access, later, commands.runner(), collect);
  EXPECT_TRUE(replies.empty());
  route_call("load_settings", json::object(), caller, access, later, commands.runner(), collect);
  route_call("app.name", json::object(), caller, access, later, commands.runner(), collect);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], PageReply(JsonText{R"({"display":{}})"}));
  EXPECT_EQ(replies[1], PageReply(std::unexpected("Command app.name not allowed by ACL")));
  ASSERT_TRUE(kept);
  kept(JsonText{"\"0.5.0\""});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2], PageReply(JsonText{"\"0.5.0\""}));
}

// Which documents are the shell's own. The https form counts only where the engine itself
// serves it; anything else in the authority (a port, a user, another host) is someone else's.
TEST(ShellAddress, SchemeFormAlwaysHttpsFormOnlyWhereServed) {
  const std::vector<std::string> schemes = {"tavro", "tavroasset"};
  const struct {
    std::string_view address;
    bool served;      // with HttpsForm::served
    bool not_served;  // with HttpsForm::not_served
  } cases[] = {
      {"tavro://localhost/index.html", true, true},
      {"tavroasset://localhost", true, true},
      {"TavroAsset:x", true, true},
      {"https://tavro.localhost/", true, false},
      {"https://tavro.localhost", true, false},
      {"https://TAVROASSET.LOCALHOST/cards/a.png?x#y", true, false},
      {"https://tavroasset.localhost?q", true, false},
      {"https://tavroasset.localhost#f", true, false},
      {"HTTPS://tavro.localhost/", true, false},
      {"https://tavro.localhost:8443/", false, false},
      {"https://user@tavro.localhost/", false, false},
      {"https://evil.tavro.localhost/", false, false},
      {"https://tavro.localhost.evil.com/", false, false},
      {"https://other.localhost/", false, false},
      {"https://.localhost/", false, false},
      {"http://tavro.localhost/", false, false},
      {"https://tavro.fennickworks.com/steam", false, false},
      {"other://localhost", false, false},
      {"tavro", false, false},
      {"", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_shell_address(c.address, schemes, HttpsForm::served), c.served) << c.address;
    EXPECT_EQ(is_shell_address(c.address, schemes, HttpsForm::not_served), c.not_served)
        << c.address;
  }
}

// The application's own addresses: its pages' scheme, never a scheme it registered, whose files
// (the art) may be documents with scripts (an SVG) that any page can frame.
class AddressOnlyApp final : public HookedApp {
 public:
  AddressOnlyApp(HostHooks hooks, HttpsForm form)
      : HookedApp(StaticContext{}, std::move(hooks), std::nullopt, form) {}
  std::expected<Window*, std::string> create_window(const MainWindowSpec&) override {
    return std::unexpected(std::string("no windows here"));
  }
  Window* find_window(std::string_view) override { return nullptr; }
  std::string host_version() const override { return "tavro-routing 1"; }

 private:
  void run_loop() override {}
  void stop_loop() override {}
  void shutdown() override {}
};

TEST(ShellAddress, TheAppsOwnPagesAreItsPageSchemeNotTheSchemesItServes) {
  HostHooks hooks;
  hooks.schemes.emplace_back("tavroasset", SchemeHandler{});
  for (const HttpsForm form : {HttpsForm::served, HttpsForm::not_served}) {
    const AddressOnlyApp app(hooks, form);
    EXPECT_TRUE(app.is_local_address("tavro://localhost/index.html"));
    EXPECT_EQ(app.is_local_address("https://tavro.localhost/index.html"),
              form == HttpsForm::served);
    for (const char* art : {"tavroasset://localhost", "tavroasset://localhost/icons/x.svg",
                            "https://tavroasset.localhost/icons/x.svg"}) {
      EXPECT_FALSE(app.is_local_address(art)) << art;
    }
  }
}

}  // namespace
}  // namespace tavro::host
