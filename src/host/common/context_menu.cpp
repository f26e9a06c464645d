/*
 * Shapes context menus and backdrops. kept_menu_entries decides which engine menu entries remain
 * under the window rules, and backdrop_colour turns a short or long hex colour into channel bytes.
 */
#include "host/common/context_menu.hpp"

namespace tavro::host {

std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries, MenuSpot spot,
                                    bool developer_tools, const WindowRules& rules) {
  std::vector<bool> kept(entries.size(), true);
  if (!rules.keeps_menu_entry) return kept;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Separators are never kept by themselves: the first separator after a kept entry waits here and
  // is revived only if a later entry is kept. So [sep, A, sep, sep, B dropped, C, sep] keeps A,
  // the separator at index 2, and C.
  std::size_t separator = kNone;  // one waiting for a kept entry after it
  bool after_entry = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == MenuEntry::separator) {
      kept[i] = false;
      // Later separators in the same run are ignored, so at most one survives between two kept
      // entries.
      if (after_entry && separator == kNone) separator = i;
      continue;
    }
    kept[i] = rules.keeps_menu_entry(entries[i], spot, developer_tools);
    if (!kept[i]) continue;
    if (separator != kNone) kept[separator] = true;
    separator = kNone;
    after_entry = true;
  }
  return kept;
}

namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::optional<Rgb> backdrop_colour(std::string_view css) {
  // Only "#rgb" (4 chars) or "#rrggbb" (7 chars) are accepted; names and other notations give
  // nullopt.
  if (css.size() != 4 && css.size() != 7) return std::nullopt;
  if (css.front() != '#') return std::nullopt;
  const std::string_view digits = css.substr(1);
  const bool short_form = digits.size() == 3;
  std::uint8_t channels[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    // In short form each digit is used twice, so "#111" gives 0x11 = 17 per channel; in long form
    // the pair at 2i and 2i + 1 is read.
    const auto high = hex_digit(digits[short_form ? i : 2 * i]);
    const auto low = hex_digit(digits[short_form ? i : 2 * i + 1]);
    if (!high || !low) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

}  // namespace tavro::host
