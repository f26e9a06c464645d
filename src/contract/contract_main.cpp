// tavro-contract: writes the page's TypeScript declaration (sdk/types/index.d.ts, with the
// package's manifest at the shell's version) and the reference section of the docs
// (docs/page-api.md) from the access table and the contract rows, or checks that the committed
// files are what it would write.
//
//   tavro-contract write SOURCE_DIR
//   tavro-contract check SOURCE_DIR     exit status 1 when a file differs

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/access.hpp"
#include "commands/page_commands.hpp"
#include "config/config.hpp"
#include "contract/render.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "write" && std::string_view(argv[1]) != "check")) {
    std::fprintf(stderr, "usage: tavro-contract write|check SOURCE_DIR\n");
    return 2;
  }
  const bool write = std::string_view(argv[1]) == "write";
  const fs::path root = argv[2];

  // The access table's host name does not change what is admitted, only from where.
  auto table = tavro::AccessTable::build("localhost");
  if (!table) {
    std::fprintf(stderr, "%s\n", table.error().c_str());
    return 2;
  }
  auto admitted = tavro::contract::admitted_contracts(table->admitted_commands());
  if (!admitted) {
    std::fprintf(stderr, "tavro-contract: %s\n", admitted.error().c_str());
    return 1;
  }
  const std::pair<fs::path, std::string> files[] = {
      {root / "sdk/types/index.d.ts", tavro::contract::declaration(*admitted)},
      {root / "docs/page-api.md", tavro::contract::reference(*admitted)},
      {root / "sdk/types/package.json",
       tavro::contract::package_manifest(tavro::shell_config().version)},
  };
  int status = 0;
  for (const auto& [path, text] : files) {
    if (write) {
      if (!write_text(path, text)) {
        std::fprintf(stderr, "tavro-contract: cannot write %s\n", path.string().c_str());
        status = 1;
      }
    } else if (read_text(path) != text) {
      std::fprintf(stderr,
                   "tavro-contract: %s differs from the operations table; regenerate it with "
                   "`cmake --build --preset dev --target contract`\n",
                   path.string().c_str());
      status = 1;
    }
  }
  return status;
}
