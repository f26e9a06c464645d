#include "settings/apply_display_settings.hpp"

namespace tavro {

Status apply_display_settings(DisplayWindow& window, const DisplaySettings& settings) {
  const LogicalSize logical{static_cast<double>(settings.width),
                            static_cast<double>(settings.height)};

  if (settings.mode == "fullscreen") {
    // The frame goes before fullscreen is entered, so no frame is ever drawn over the monitor.
    if (auto step = window.set_frame_decorations(false); !step) return step;
    if (auto step = window.set_fullscreen_borderless(true); !step) return step;
    // Without a known monitor the window keeps the size fullscreen gave it; both are fine.
    const auto monitor = window.nearest_monitor();
    if (!monitor || !monitor->has_value()) return {};
    // Fullscreen already covers the monitor; setting its size is a reinforcement, not a need.
    (void)window.set_client_size(PhysicalSize{(*monitor)->width, (*monitor)->height});
    return {};
  }

  const bool framed = settings.mode != "borderless";  // any other text is treated as windowed
  if (auto step = window.set_fullscreen_borderless(false); !step) return step;
  if (auto step = window.set_frame_decorations(framed); !step) return step;
  return window.set_client_size(logical);
}

DisplayWindow* find_main_window(host::App& app) {
  return app.find_window("main");
}

}  // namespace tavro
