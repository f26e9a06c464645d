#pragma once
// The engine's context menu as the shell's rules shape it, the same on every backend: a backend
// classifies each entry into the rules' terms (host/window_rules.hpp) with a table of its
// engine's names and removes what this leaves out.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace tavro::host {

// Which of the entries (in the engine's order) stay: those the rules keep over `spot`, and
// separators only between two kept entries, one at most. Rules without a menu rule (a host run
// without the shell) keep the engine's menu as it is. Nothing kept: no menu opens.
std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries, MenuSpot spot,
                                    bool developer_tools, const WindowRules& rules);

// A colour as the window system takes it.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The rules' backdrop ("#111" or "#111111"); nullopt for none or another notation, where the
// window keeps the system's own.
std::optional<Rgb> backdrop_colour(std::string_view css);

}  // namespace tavro::host
