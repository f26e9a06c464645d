/*
 * Answers the command line before any window opens: it scans the arguments for a version or help
 * question and prints the matching text, and builds the note a second start prints after handing
 * over to a running one. Both texts take the product name from the shell configuration, and the
 * help text also shows the default start address.
 */
#include "shell/command_line.hpp"

#include <cstdio>
#include <vector>

#include "config/config.hpp"

namespace tavro {
namespace {

std::string version_line() {
  const ShellConfig& config = shell_config();
  return config.product_name + " " + config.version + "\n";
}

std::string usage() {
  const ShellConfig& config = shell_config();
  return "Usage: tavro-desktop [--help | --version]\n"
         "\n"
         "Opens " +
         config.product_name + "'s game window (" + default_start_address() +
         ").\n"
         "The display mode and window size are the game's settings, kept in the player's\n"
         "settings file.\n"
         "\n"
         "Environment:\n"
         "  TAVRO_DESKTOP_URL=<address>  open this address instead of the game server's\n"
         "  TAVRO_DEVTOOLS=1             offer the developer tools (Inspect Element)\n"
         "  TAVRO_DEBUG=1                print diagnostics on stderr\n"
         "\n"
         "  --help, -h     show this text\n"
         "  --version, -V  show the version\n";
}

}  // namespace

// The scan stops at the first question, so "-V --help" prints only the version line; any other
// argument is skipped, not rejected.
std::optional<std::string> command_line_answer(std::span<const std::string_view> args) {
  for (const std::string_view arg : args) {
    if (arg == "--version" || arg == "-V") return version_line();
    if (arg == "--help" || arg == "-h") return usage();
  }
  return std::nullopt;
}

std::string handed_over_note(const EnvReading& start_address) {
  std::string note =
      shell_config().product_name + " is already running: its window was brought to the front.";
  // An absent variable adds nothing; a value that is not valid Unicode is mentioned but never
  // echoed.
  if (start_address.kind == EnvReading::Kind::text) {
    note += " The address in TAVRO_DESKTOP_URL was not opened: " + start_address.text;
  } else if (start_address.kind == EnvReading::Kind::not_unicode) {
    note += " The address in TAVRO_DESKTOP_URL was not opened.";
  }
  return note;
}

bool answer_command_line(int argc, char** argv) {
  std::vector<std::string_view> args;
  // Index 1 onward: argv[0], the program's own name, is never scanned.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const auto answer = command_line_answer(args);
  if (!answer) return false;
  // Output is attached only once there is an answer, so a start that opens the window leaves the
  // console alone.
  attach_console_output();
  std::fputs(answer->c_str(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace tavro
