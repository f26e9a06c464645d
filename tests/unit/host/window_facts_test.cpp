// Which themes window.theme and the theme_changed event call dark: a table of GTK theme names.

#include <gtest/gtest.h>

#include "host/gtk/window_facts.hpp"

namespace tavro::host::gtk {
namespace {

struct Case {
  const char* theme;
  bool prefer_dark;
  bool dark;
};

const Case kCases[] = {
    {"Adwaita", false, false},
    {"Adwaita-dark", false, true},
    {"Adwaita", true, true},        // the application's preference wins over a light theme
    {"Adwaita:dark", false, true},  // GTK_THEME's form of a theme's dark variant
    {"HighContrastInverse", false, false},
    {"ADWAITA-DARK", false, true},
    {"Darkness", false, false},  // "dark" inside a name is not a dark variant
    {"Adwaita-dark-blue", false, false},
    {"", false, false},
    {"", true, true},
};

TEST(WindowFacts, DarkThemes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.theme) + (c.prefer_dark ? " preferring dark" : ""));
    EXPECT_EQ(theme_name_is_dark(c.theme, c.prefer_dark), c.dark);
  }
}

}  // namespace
}  // namespace tavro::host::gtk
