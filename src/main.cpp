#include "shell/shell.hpp"

int main() {
  tavro::start_shell();
}
