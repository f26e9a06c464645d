#pragma once
// Events the host sends the page on its own when its window changes. A backend reads the
// window's facts whenever something may have changed them (coalesced to one reading per turn of
// its loop) and emits what window_events_between() finds: one event per fact that really
// changed, so a storm of notifications that leaves the window as it was sends nothing.
//   resized               {"width","height"}: the inner size, device pixels (window.inner_size)
//   moved                 {"x","y"}: the outer position, device pixels (window.outer_position);
//                         never where the position cannot be known (Wayland)
//   focus_changed         {"focused": bool} (window.is_focused)
//   scale_factor_changed  the new factor, a number (window.scale_factor)
//   theme_changed         {"theme": "light" | "dark"} (window.theme)
// The window operations reply with the same shapes: size_json, position_json, theme_name.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::host {

inline constexpr std::string_view kResizedEvent = "resized";
inline constexpr std::string_view kMovedEvent = "moved";
inline constexpr std::string_view kFocusChangedEvent = "focus_changed";
inline constexpr std::string_view kScaleFactorChangedEvent = "scale_factor_changed";
inline constexpr std::string_view kThemeChangedEvent = "theme_changed";

nlohmann::json size_json(int width, int height);
nlohmann::json position_json(int x, int y);
std::string_view theme_name(bool dark);

// One reading of the window, in the units of the window operations.
struct WindowFacts {
  int width = 0;  // inner size, device pixels
  int height = 0;
  std::optional<std::pair<int, int>> position;  // outer position; nullopt where unknown
  bool focused = false;
  double scale_factor = 1;  // 1.5 at 144 DPI on Windows; GTK's are whole
  bool dark = false;
  friend bool operator==(const WindowFacts&, const WindowFacts&) = default;
};

struct WindowEvent {
  std::string_view event;
  nlohmann::json payload;
  friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

// The events that tell a page which knew `before` about `now`: the scale first (the sizes that
// follow are in its device pixels), then size, position, focus and theme. A position that became
// unknown is no move; one that became known is.
std::vector<WindowEvent> window_events_between(const WindowFacts& before, const WindowFacts& now);

}  // namespace tavro::host
