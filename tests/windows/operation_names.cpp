// Prints the host operations a page may call, from the host core's registry: one
// "<group> <name>" a line. The scenario that calls every one of them reads it.

#include <cstdio>

#include "host/common/operations.hpp"

int main() {
  for (const tavro::host::HostOperation& op : tavro::host::host_operations()) {
    if (!op.default_set) continue;
    std::printf("%.*s %.*s\n", static_cast<int>(op.group.size()), op.group.data(),
                static_cast<int>(op.name.size()), op.name.data());
  }
  return 0;
}
