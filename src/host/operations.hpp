#pragma once
// The operations the host offers to pages, named "<group>.<operation>". Only the groups' default
// sets are admitted by the access table; the rest are listed so that their refusal can be shown.

#include <span>
#include <string_view>

namespace tavro::host {

struct HostOperation {
  std::string_view group;
  std::string_view name;  // full name, "<group>.<operation>"
  bool default_set;       // part of the group's default permission set
};

// Every operation, grouped, in a stable order.
std::span<const HostOperation> host_operations();

// The groups whose default sets the shell grants, in order.
std::span<const std::string_view> host_groups();

// True when `name` is one of the host's own operations (admitted or not).
bool is_host_operation(std::string_view name);

}  // namespace tavro::host
