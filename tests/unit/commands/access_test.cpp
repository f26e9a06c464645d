/*
 * Checks the command access table built for the game host. It checks which commands are admitted,
 * how the rules are laid out, which way calls are decided across origins, commands and window
 * labels, and how label globs match. Every test reads one shared table through `table()`. The
 * parameterised cases state each expected decision as data. The loop tests cover every admitted
 * command and every host operation.
 */
#include "commands/access.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/common/operations.hpp"

namespace tavro {
namespace {

using Kind = host::PageOrigin::Kind;

// A local page origin carries no URL, so the empty string is used.
const host::PageOrigin kLocal{Kind::local, ""};
host::PageOrigin remote(std::string url) {
  return {Kind::remote, std::move(url)};
}

// A function-local static, so the table is built on the first call and every test then shares it.
// The host passed here becomes the https pattern that `ResolvesFourRulesPerCommandLocalFirst`
// expects first in `remote_patterns()`.
const AccessTable& table() {
  static const AccessTable t = *AccessTable::build("tavro.fennickworks.com");
  return t;
}

TEST(AccessTable, AdmitsTheShellsCommandsAndEachGroupsDefaultSet) {
  std::map<std::string, int> per_group;
  // Names without a dot are counted under "shell" and dotted names under the text before the first
  // dot. For example, "quit_app" counts as shell and "window.set_size" counts as window.
  for (const std::string& command : table().admitted_commands()) {
    auto dot = command.find('.');
    per_group[dot == std::string::npos ? "shell" : command.substr(0, dot)]++;
  }
  const std::map<std::string, int> expected = {
      {"shell", 3}, {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},
      {"path", 8},  {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
  };
  // The group counts add up to 3+8+4+5+22+8+1+12+4+28 = 95, which matches the total checked next.
  EXPECT_EQ(per_group, expected);
  EXPECT_EQ(table().admitted_commands().size(), 95u);

  // A sorted copy puts equal names next to each other, so `adjacent_find` returns `end()` only
  // when no name repeats.
  auto commands = table().admitted_commands();
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end())
      << "a command is admitted twice";
}

TEST(AccessTable, ResolvesFourRulesPerCommandLocalFirst) {
  const auto rules = table().rules();
  // Each command owns four consecutive rules. The first is the local rule, and the next three are
  // remote rules holding pattern indexes 0, 1 and 2 in `remote_patterns()` order.
  ASSERT_EQ(rules.size(), 95u * 4u);
  // The first three permissions must be the shell commands' own, in this order.
  EXPECT_EQ(table().permissions()[0].identifier, "allow-load-settings");
  EXPECT_EQ(table().permissions()[1].identifier, "allow-save-settings");
  EXPECT_EQ(table().permissions()[2].identifier, "allow-quit-app");
  for (std::size_t i = 0; i < rules.size(); i += 4) {
    EXPECT_TRUE(rules[i].local) << rules[i].command;
    for (std::size_t k = 1; k < 4; ++k) {
      EXPECT_EQ(rules[i + k].command, rules[i].command);
      EXPECT_FALSE(rules[i + k].local);
      EXPECT_EQ(rules[i + k].remote_pattern, k - 1);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // Every rule, local or remote, is limited to the window label "main" and carries no webview
      // pattern.
      EXPECT_EQ(rules[i + k].window_patterns, std::vector<std::string>{"main"});
      EXPECT_TRUE(rules[i + k].webview_patterns.empty());
    }
  }
  const std::vector<std::string> patterns(table().remote_patterns().begin(),
                                          table().remote_patterns().end());
  EXPECT_EQ(patterns,
            (std::vector<std::string>{"https://tavro.fennickworks.com/*", "http://localhost:3001/*",
                                      "http://127.0.0.1:3001/*"}));
}

// `what` labels a failure message, `window` defaults to "main", and `admitted` is the decision the
// case expects.
struct Case {
  const char* what;
  std::string command;
  host::PageOrigin origin;
  std::string window = "main";
  bool admitted;
};

class AccessCases : public testing::TestWithParam<Case> {};

TEST_P(AccessCases, Decides) {
  const Case& c = GetParam();
  // The same label is passed as both the window and the webview argument.
  auto decision = table().check(c.command, c.origin, c.window, c.window);
  EXPECT_EQ(decision.has_value(), c.admitted) << c.what;
  // The refusal text is compared only when a refusal is both expected and actually returned.
  if (!c.admitted && !decision) {
    EXPECT_EQ(decision.error(), "Command " + c.command + " not allowed by ACL");
  }
}

const std::string kGame = "https://tavro.fennickworks.com";

// These cases require an exact match on scheme, host and port. The game host over plain http, a
// subdomain and an explicit port are all refused, while a query or fragment is accepted. Command
// names and window labels must match exactly in case and length. Asset-scheme documents, the
// "null" origin and an empty address are refused for every command tried.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessCases,
    testing::Values(
        Case{"game page", "save_settings", remote(kGame + "/steam"), "main", true},
        Case{"game page", "load_settings", remote(kGame + "/steam"), "main", true},
        Case{"game page", "quit_app", remote(kGame + "/steam"), "main", true},
        Case{"game page with query and fragment", "save_settings",
             remote(kGame + "/steam?lobby=3#table"), "main", true},
        Case{"game origin only", "load_settings", remote(kGame + "/"), "main", true},
        Case{"dev server, localhost", "quit_app", remote("http://localhost:3001/any/path?q"),
             "main", true},
        Case{"dev server, 127.0.0.1", "window.is_fullscreen", remote("http://127.0.0.1:3001/"),
             "main", true},
        Case{"port 3000", "load_settings", remote("http://localhost:3000/"), "main", false},
        Case{"https on 3001", "load_settings", remote("https://localhost:3001/"), "main", false},
        Case{"plain http on the game host", "load_settings",
             remote("http://tavro.fennickworks.com/steam"), "main", false},
        Case{"subdomain of the game host", "load_settings",
             remote("https://a.tavro.fennickworks.com/steam"), "main", false},
        Case{"game host with a port", "load_settings",
             remote("https://tavro.fennickworks.com:8443/steam"), "main", false},
        Case{"foreign site", "quit_app", remote("https://example.com/"), "main", false},
        Case{"foreign site", "app.version", remote("https://example.com/"), "main", false},
        Case{"sandboxed frame", "quit_app", remote("null"), "main", false},
        Case{"art document", "load_settings", remote("tavroasset://localhost/icons/x.svg"), "main",
             false},
        Case{"art origin", "app.name", remote("tavroasset://localhost/"), "main", false},
        Case{"art document, https form", "load_settings",
             remote("https://tavroasset.localhost/icons/x.svg"), "main", false},
        Case{"art document, https form in capitals", "quit_app",
             remote("HTTPS://TAVROASSET.LOCALHOST/x.svg"), "main", false},
        Case{"empty address", "quit_app", remote(""), "main", false},
        Case{"wrong case", "Save_Settings", remote(kGame + "/steam"), "main", false},
        Case{"unknown name", "delete_everything", kLocal, "main", false},
        Case{"hyphenated", "quit-app", kLocal, "main", false},
        Case{"resize refused", "window.set_size", remote(kGame + "/steam"), "main", false},
        Case{"close refused", "window.close", kLocal, "main", false},
        Case{"fullscreen change refused", "window.set_fullscreen", kLocal, "main", false},
        Case{"fullscreen query admitted", "window.is_fullscreen", remote(kGame + "/steam"), "main",
             true},
        Case{"toggle maximise admitted", "window.toggle_maximize", kLocal, "main", true},
        Case{"other window", "load_settings", remote(kGame + "/steam"), "settings", false},
        Case{"window label differs in case", "load_settings", kLocal, "Main", false},
        Case{"window label with prefix", "load_settings", kLocal, "main2", false}));

// This also shows that a local origin in a window other than "main" is refused for every admitted
// command.
TEST(AccessTable, LocalPageIsAdmittedForEveryCommandInMainOnly) {
  for (const std::string& command : table().admitted_commands()) {
    EXPECT_TRUE(table().check(command, kLocal, "main", "main")) << command;
    EXPECT_FALSE(table().check(command, kLocal, "other", "main")) << command;
  }
}

// A host operation must be admitted exactly when its `default_set` flag is set. The refused count
// must be positive, so the loop also exercises at least one refusal.
TEST(AccessTable, EveryHostOperationOutsideTheDefaultSetsIsRefused) {
  int refused = 0;
  for (const host::HostOperation& op : host::host_operations()) {
    auto decision = table().check(op.name, kLocal, "main", "main");
    EXPECT_EQ(decision.has_value(), op.default_set) << op.name;
    refused += op.default_set ? 0 : 1;
  }
  EXPECT_GT(refused, 0);
}

// In these cases `*` matches any run of characters, including none, and `?` matches exactly one
// character. No whitespace is trimmed, and an empty pattern matches only an empty label. For
// example, "a*b*c" fails on "aXbYbZ" because no final "c" follows.
TEST(LabelGlob, Matches) {
  struct G {
    const char* pattern;
    const char* label;
    bool match;
  };
  for (const G& g : std::initializer_list<G>{{"main", "main", true},
                                             {"main", "mai", false},
                                             {"main", "main ", false},
                                             {"*", "", true},
                                             {"*", "anything", true},
                                             {"m*n", "main", true},
                                             {"m*n", "mains", false},
                                             {"?ain", "main", true},
                                             {"?ain", "ain", false},
                                             {"a*b*c", "aXbYbZc", true},
                                             {"a*b*c", "aXbYbZ", false},
                                             {"", "", true},
                                             {"", "main", false}}) {
    EXPECT_EQ(label_glob_matches(g.pattern, g.label), g.match) << g.pattern << " / " << g.label;
  }
}

}  // namespace
}  // namespace tavro
