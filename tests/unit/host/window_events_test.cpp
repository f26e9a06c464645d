// Which window events a change of the window's facts makes: a table of changes.

#include <gtest/gtest.h>

#include <vector>

#include "host/common/window_events.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;
using Events = std::vector<WindowEvent>;

// 1280 x 800 at (100, 50), focused, scale 1, light.
WindowFacts base() {
  return WindowFacts{1280, 800, std::pair{100, 50}, true, 1, false};
}

template <typename F>
WindowFacts with(F change) {
  WindowFacts f = base();
  change(f);
  return f;
}

struct Case {
  const char* name;
  WindowFacts before;
  WindowFacts now;
  Events events;
};

const json kSize1600 = {{"width", 1600}, {"height", 900}};

const Case kCases[] = {
    {"nothing changed", base(), base(), {}},
    {"wider only",
     base(),
     with([](auto& f) { f.width = 1600; }),
     {{"resized", {{"width", 1600}, {"height", 800}}}}},
    {"taller only",
     base(),
     with([](auto& f) { f.height = 900; }),
     {{"resized", {{"width", 1280}, {"height", 900}}}}},
    {"moved",
     base(),
     with([](auto& f) {
       f.position = std::pair{0, 0};
     }),
     {{"moved", {{"x", 0}, {"y", 0}}}}},
    {"moved along one axis to negative coordinates",
     base(),
     with([](auto& f) {
       f.position = std::pair{-20, 50};
     }),
     {{"moved", {{"x", -20}, {"y", 50}}}}},
    {"the position became unknown: no move",
     base(),
     with([](auto& f) { f.position = std::nullopt; }),
     {}},
    {"never known (Wayland), resized",
     with([](auto& f) { f.position = std::nullopt; }),
     with([](auto& f) {
       f.position = std::nullopt;
       f.width = 1600;
       f.height = 900;
     }),
     {{"resized", kSize1600}}},
    {"known again after being unknown",
     with([](auto& f) { f.position = std::nullopt; }),
     base(),
     {{"moved", {{"x", 100}, {"y", 50}}}}},
    {"focus lost",
     base(),
     with([](auto& f) { f.focused = false; }),
     {{"focus_changed", {{"focused", false}}}}},
    {"focus gained",
     with([](auto& f) { f.focused = false; }),
     base(),
     {{"focus_changed", {{"focused", true}}}}},
    {"dark",
     base(),
     with([](auto& f) { f.dark = true; }),
     {{"theme_changed", {{"theme", "dark"}}}}},
    {"light",
     with([](auto& f) { f.dark = true; }),
     base(),
     {{"theme_changed", {{"theme", "light"}}}}},
    // GTK keeps the logical size: the device pixels double with the scale, and the page hears
    // of the scale before the size in its pixels.
    {"scale 2 doubles the device size",
     base(),
     with([](auto& f) {
       f.scale_factor = 2;
       f.width = 2560;
       f.height = 1600;
     }),
     {{"scale_factor_changed", 2}, {"resized", {{"width", 2560}, {"height", 1600}}}}},
    {"scale changed, same device size",
     base(),
     with([](auto& f) { f.scale_factor = 2; }),
     {{"scale_factor_changed", 2}}},
    // Windows scales by the monitor's DPI: 144 DPI is 1.5, as window.scale_factor answers.
    {"fractional scale",
     base(),
     with([](auto& f) { f.scale_factor = 1.5; }),
     {{"scale_factor_changed", 1.5}}},
    {"everything at once, in the fixed order",
     base(),
     WindowFacts{1600, 900, std::pair{0, 0}, false, 3, true},
     {{"scale_factor_changed", 3},
      {"resized", kSize1600},
      {"moved", {{"x", 0}, {"y", 0}}},
      {"focus_changed", {{"focused", false}}},
      {"theme_changed", {{"theme", "dark"}}}}},
};

TEST(WindowEvents, OneEventPerChangedFact) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_events_between(c.before, c.now), c.events);
  }
}

// A storm of readings that comes back to where it started sends nothing for the last one, and
// every step of it is reported once.
TEST(WindowEvents, AStormReportsEachStepOnce) {
  std::vector<WindowFacts> readings = {base(), base(), with([](auto& f) { f.width = 1300; }),
                                       with([](auto& f) { f.width = 1300; }), base()};
  Events all;
  for (std::size_t i = 1; i < readings.size(); ++i) {
    for (auto& e : window_events_between(readings[i - 1], readings[i])) all.push_back(e);
  }
  EXPECT_EQ(all, (Events{{"resized", {{"width", 1300}, {"height", 800}}},
                         {"resized", {{"width", 1280}, {"height", 800}}}}));
}

TEST(WindowEvents, ReplyShapesOfTheWindowOperations) {
  EXPECT_EQ(size_json(1280, 800).dump(), R"({"height":800,"width":1280})");
  EXPECT_EQ(position_json(-5, 7).dump(), R"({"x":-5,"y":7})");
  EXPECT_EQ(theme_name(true), "dark");
  EXPECT_EQ(theme_name(false), "light");
}

}  // namespace
}  // namespace tavro::host
