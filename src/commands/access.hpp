#pragma once
// Which pages, in which windows, may call which commands. Built once before the window exists,
// read-only afterwards.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace tavro {

// A named bundle of commands a grant can include.
struct Permission {
  std::string identifier;
  std::vector<std::string> allows;
};

// One row of the resolved table.
struct AccessRule {
  std::string command;
  bool local = false;              // local context, or remote with `remote_pattern`
  std::size_t remote_pattern = 0;  // index into AccessTable::remote_patterns()
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
};

// Glob matching for label patterns: `*` any run, `?` any one byte, everything else literal.
bool label_glob_matches(std::string_view pattern, std::string_view label);

class AccessTable {
 public:
  // The shell's grant, with the game server's https origin built from `game_host`.
  static std::expected<AccessTable, std::string> build(std::string_view game_host);

  AccessTable(AccessTable&&) noexcept;
  AccessTable& operator=(AccessTable&&) noexcept;
  ~AccessTable();

  // Admitted, or refused with "Command {name} not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, const host::PageOrigin& origin,
                                         std::string_view window_label,
                                         std::string_view webview_label) const;

  std::span<const Permission> permissions() const;
  std::span<const AccessRule> rules() const;
  std::span<const std::string> remote_patterns() const;
  // Each admitted command once, in grant order.
  std::vector<std::string> admitted_commands() const;

 private:
  struct Impl;
  explicit AccessTable(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The table the shell runs with, built on first use from the configured game server host.
const AccessTable& resolved_access_table();

std::expected<void, std::string> check_page_access(std::string_view command,
                                                   const host::PageOrigin& origin,
                                                   std::string_view window_label,
                                                   std::string_view webview_label);

}  // namespace tavro
