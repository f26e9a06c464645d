// The program's answers on its command line, and the line a second start leaves.
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <ranges>
#include <vector>

namespace tavro {
namespace {

using Kind = EnvReading::Kind;

TEST(CommandLine, AnswersTheQuestionsAPlayerAsks) {
  struct C {
    std::vector<std::string_view> args;
    std::optional<std::string> starts_with;  // nullopt: the window opens
  };
  const std::string version = "Tavro 0.5.0\n";
  const std::string usage = "Usage: tavro-desktop [--help | --version]\n";
  for (const C& c : std::initializer_list<C>{
           {{}, std::nullopt},
           {{"--version"}, version},
           {{"-V"}, version},
           {{"--help"}, usage},
           {{"-h"}, usage},
           // a launcher's leftovers are no question
           {{"%U"}, std::nullopt},
           {{"--fullscreen", "https://example.com/"}, std::nullopt},
           {{"--versions"}, std::nullopt},
           // the first question asked wins, whatever stands before it
           {{"file.txt", "--help", "--version"}, usage},
           {{"--version", "--help"}, version},
       }) {
    const auto answer = command_line_answer(c.args);
    ASSERT_EQ(answer.has_value(), c.starts_with.has_value()) << testing::PrintToString(c.args);
    if (answer) {
      EXPECT_TRUE(answer->starts_with(*c.starts_with)) << *answer;
      EXPECT_TRUE(answer->ends_with("\n"));
    }
  }
  // The exact version line: the product name and its version, nothing else.
  EXPECT_EQ(command_line_answer(std::vector<std::string_view>{"--version"}), version);
}

TEST(CommandLine, HelpNamesTheEnvironmentAPlayerCanSet) {
  const auto help = command_line_answer(std::vector<std::string_view>{"--help"});
  ASSERT_TRUE(help);
  for (const char* name : {"TAVRO_DESKTOP_URL", "TAVRO_DEVTOOLS=1", "TAVRO_DEBUG=1", "--version",
                           "https://tavro.fennickworks.com/steam"}) {
    EXPECT_NE(help->find(name), std::string::npos) << name;
  }
  for (const std::string_view line :
       std::views::split(*help, '\n') |
           std::views::transform([](auto r) { return std::string_view(r.begin(), r.end()); })) {
    EXPECT_LE(line.size(), 80u) << line;  // a terminal's width
  }
}

TEST(CommandLine, HandedOverNoteSaysWhatHappenedToTheAddress) {
  const std::string raised = "Tavro is already running: its window was brought to the front.";
  EXPECT_EQ(handed_over_note({Kind::absent, ""}), raised);
  EXPECT_EQ(
      handed_over_note({Kind::text, "http://localhost:3001/other"}),
      raised + " The address in TAVRO_DESKTOP_URL was not opened: http://localhost:3001/other");
  EXPECT_EQ(handed_over_note({Kind::not_unicode, ""}),
            raised + " The address in TAVRO_DESKTOP_URL was not opened.");
  EXPECT_EQ(handed_over_note({Kind::text, "x"}).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tavro
