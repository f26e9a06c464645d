/*
 * Exits with 0 when the command line was answered; otherwise starts the shell.
 */
#include "shell/command_line.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  if (tavro::answer_command_line(argc, argv)) return 0;
  tavro::start_shell();
}
