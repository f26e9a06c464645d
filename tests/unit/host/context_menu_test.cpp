// The context menu's entries as the rules leave them, separators tidied; the backdrop colour.

#include "host/common/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::host {
namespace {

using E = MenuEntry;

// A rule in the shell's shape: editing over an editable spot or a selection, inspect with the
// developer tools, nothing else.
WindowRules editing_rules() {
  WindowRules rules;
  rules.keeps_menu_entry = [](MenuEntry entry, MenuSpot spot, bool developer_tools) {
    if (entry == E::editing) return spot.editable || spot.selection;
    if (entry == E::inspect) return developer_tools;
    return false;
  };
  return rules;
}

TEST(ContextMenu, KeptEntriesAndTheirSeparators) {
  struct Case {
    const char* what;
    std::vector<E> entries;
    MenuSpot spot;
    bool devtools;
    std::vector<bool> kept;
  };
  const MenuSpot page{};
  const MenuSpot field{.editable = true};
  const Case cases[] = {
      {"the page: nothing",
       {E::navigation, E::separator, E::other, E::inspect},
       page,
       false,
       {false, false, false, false}},
      {"the page with the tools: inspect alone",
       {E::navigation, E::separator, E::other, E::separator, E::inspect},
       page,
       true,
       {false, false, false, false, true}},
      {"a field: editing, a separator between two groups",
       {E::editing, E::editing, E::separator, E::editing, E::separator, E::inspect},
       field,
       false,
       {true, true, true, true, false, false}},
      {"separators first, last and in a row go",
       {E::separator, E::editing, E::separator, E::separator, E::other, E::separator, E::editing,
        E::separator},
       field,
       false,
       {false, true, true, false, false, false, true, false}},
      {"a selection keeps the editing entries",
       {E::editing, E::other},
       {.selection = true},
       false,
       {true, false}},
      {"no entries", {}, page, false, {}},
  };
  const WindowRules rules = editing_rules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kept_menu_entries(c.entries, c.spot, c.devtools, rules), c.kept);
  }
  // Without the shell's rules the engine's menu stays as it is.
  EXPECT_EQ(kept_menu_entries(std::vector{E::navigation, E::separator}, page, false, {}),
            (std::vector<bool>{true, true}));
}

TEST(ContextMenu, BackdropColour) {
  EXPECT_EQ(backdrop_colour("#111"), (Rgb{0x11, 0x11, 0x11}));
  EXPECT_EQ(backdrop_colour("#1a2B3c"), (Rgb{0x1a, 0x2b, 0x3c}));
  for (const char* other : {"", "#11", "#1111", "111111", "#11111g", "black", "rgb(1,1,1)"}) {
    EXPECT_EQ(backdrop_colour(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace tavro::host
