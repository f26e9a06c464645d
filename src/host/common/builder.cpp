#include "host/common/builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/reports/crash.hpp"
#include "host/reports/log.hpp"

namespace tavro::host {

HookedApp::HookedApp(StaticContext context, HostHooks hooks,
                     std::optional<std::filesystem::path> resources, HttpsForm https_form)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      exe_dir_(std::move(resources)),
      https_form_(https_form) {
  // Only the pages' scheme: a registered scheme serves files from disk (the art), and a file
  // that is a document (an SVG with a script) is no page of the shell's.
  shell_schemes_.emplace_back(kShellPageScheme);
}

bool HookedApp::is_local_address(std::string_view address) const {
  return is_shell_address(address, shell_schemes_, https_form_);
}

bool HookedApp::request_exit(int code) {
  switch (exit_.request(code)) {
    case ExitRules::Answer::refused:
      return false;
    case ExitRules::Answer::kept:
      return true;
    case ExitRules::Answer::stop_loop:
      stop_loop();
      return true;
  }
  return false;
}

void HookedApp::exit_now(int code) {
  exit_.loop_ended();
  shutdown();
  std::fflush(nullptr);
  std::_Exit(code);
}

void HookedApp::run() {
  if (exit_.loop_starting()) run_loop();
  exit_.loop_ended();
  exit_now(exit_.status());
}

void HookedApp::run_setup() {
  if (!hooks_.setup) return;
  if (auto ok = hooks_.setup(*this); !ok) {
    report_setup_failure(ok.error());
    crash::abort_on_purpose();
  }
}

void HookedApp::report_setup_failure(std::string_view what) {
  log::write(log::Level::error, "shell", "failed to set up the application: " + std::string(what));
  std::fprintf(stderr, "failed to set up the application: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::fflush(stderr);
}

}  // namespace tavro::host
