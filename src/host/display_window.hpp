#pragma once
// The window as the display-settings logic sees it: four operations, nothing else.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace tavro {

// "Success or a failure text" for operations that produce no value.
using Status = std::expected<void, std::string>;

// Device-independent pixels; the window system multiplies them by the window's scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Device pixels, used as they are.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

using WindowSize = std::variant<LogicalSize, PhysicalSize>;

// The whole monitor (not its work area), in device pixels.
struct MonitorInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  virtual Status set_fullscreen_borderless(bool on) = 0;
  virtual Status set_frame_decorations(bool on) = 0;
  virtual Status set_client_size(const WindowSize& size) = 0;
  // The monitor the window is on (the nearest one), none, or a failure.
  virtual std::expected<std::optional<MonitorInfo>, std::string> nearest_monitor() = 0;
};

}  // namespace tavro
