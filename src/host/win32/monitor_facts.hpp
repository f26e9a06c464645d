#pragma once
// A monitor as the host core sees it, from what Windows reports of it: its device name, its
// rectangle in device pixels and its DPI (96 is a scale of 1).

#include <windows.h>

#include <string>

#include "host/common/engine.hpp"

namespace tavro::host::win32 {

inline MonitorFacts monitor_facts(std::string device_name, const RECT& area, UINT dpi) {
  MonitorFacts facts;
  if (!device_name.empty()) facts.name = std::move(device_name);
  facts.size =
      PixelSize{static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)};
  facts.position = PixelPoint{static_cast<int>(area.left), static_cast<int>(area.top)};
  facts.scale_factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  return facts;
}

}  // namespace tavro::host::win32
