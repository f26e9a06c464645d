// The Win32 host as the program builds it (the shell's static context and setup hook), with the
// asset scheme's handler replaced by one that reads slowly: it sleeps TAVRO_PROBE_READ_MS (3000)
// before answering "slow art". Run against the stand-in engine, it shows that the window keeps
// answering while a host response is read.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "host/host.hpp"
#include "shell/shell.hpp"

namespace {

DWORD read_ms() {
  const char* value = std::getenv("TAVRO_PROBE_READ_MS");
  return value != nullptr ? static_cast<DWORD>(std::strtoul(value, nullptr, 10)) : 3000;
}

tavro::host::SchemeResponse slow_read(tavro::host::App&, const tavro::host::SchemeRequest&) {
  ::Sleep(read_ms());
  const std::string body = "slow art";
  tavro::host::SchemeResponse response;
  response.status = 200;
  response.headers.emplace_back("content-type", "text/plain");
  response.body.assign(body.begin(), body.end());
  return response;
}

}  // namespace

int main() {
  auto builder = tavro::host::make_host_builder();
  builder->set_setup_hook(tavro::setup_main_window);
  builder->register_scheme("tavroasset", slow_read);
  auto app = builder->build(tavro::shell_static_context());
  if (!app) return 2;
  (*app)->run();
}
