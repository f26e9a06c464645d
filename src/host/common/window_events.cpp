/*
 * Builds the page's window events from two readings of the window, comparing fact by fact and
 * adding one event for each fact that differs, the scale always first. The same JSON helpers shape
 * the window operations' replies.
 */
#include "host/common/window_events.hpp"

#include <string>

#include "host/common/operations.hpp"

namespace tavro::host {

using nlohmann::json;

json size_json(int width, int height) {
  return json{{"width", width}, {"height", height}};
}

json position_json(int x, int y) {
  return json{{"x", x}, {"y", y}};
}

std::string_view theme_name(bool dark) {
  return dark ? "dark" : "light";
}

std::vector<WindowEvent> window_events_between(const WindowFacts& before, const WindowFacts& now) {
  std::vector<WindowEvent> out;
  if (now.scale_factor != before.scale_factor) {
    out.push_back({kScaleFactorChangedEvent, scale_json(now.scale_factor)});
  }
  if (now.width != before.width || now.height != before.height) {
    out.push_back({kResizedEvent, size_json(now.width, now.height)});
  }
  // Comparing the optionals also catches a first known position; a position that is nullopt now
  // sends nothing.
  if (now.position && now.position != before.position) {
    out.push_back({kMovedEvent, position_json(now.position->first, now.position->second)});
  }
  if (now.focused != before.focused) {
    out.push_back({kFocusChangedEvent, json{{"focused", now.focused}}});
  }
  if (now.dark != before.dark) {
    out.push_back({kThemeChangedEvent, json{{"theme", std::string(theme_name(now.dark))}}});
  }
  return out;
}

}  // namespace tavro::host
