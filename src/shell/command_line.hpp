#pragma once
// What the program says on its command line: the two questions a player may ask it
// (`--version`, `--help`) and the line a second start leaves when it hands over to a running one.
// Every other argument is left alone, as a desktop launcher may pass some.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/start_address.hpp"

namespace tavro {

// The text to print for `args` (without the program's own name) when they ask a question, or
// nullopt when the window is to open. The first question asked wins.
std::optional<std::string> command_line_answer(std::span<const std::string_view> args);

// The line a start prints when a shell already runs and has brought its window to the front;
// `start_address` is what TAVRO_DESKTOP_URL held in this start.
std::string handed_over_note(const EnvReading& start_address);

// From the process entry: prints the answer to a question on stdout and returns true (the
// process then ends with status 0), or returns false when the window is to open.
bool answer_command_line(int argc, char** argv);

// Makes stdout reach whoever started the program. On Windows the program has no console of its
// own: its answer goes to the handle it was given, else to the console of the command prompt that
// started it. Nothing to do elsewhere.
void attach_console_output();

}  // namespace tavro
