#pragma once
// The reply shape of a monitor, one table for every backend: each backend's test builds the
// monitor the way its engine reports it (GDK: logical geometry and an integer scale; Windows:
// device rectangle and DPI), hands its facts to the host core and must get exactly this JSON.

#include <optional>
#include <string_view>

namespace tavro::host::shapes {

struct MonitorCase {
  const char* what;
  const char* name;         // null: the engine names none
  int x, y, width, height;  // device pixels
  int scale;                // a whole factor, the only kind GDK reports
  std::string_view reply;   // what the page receives
};

inline constexpr MonitorCase kMonitorCases[] = {
    {"one monitor at scale 1", "HDMI-1", 0, 0, 1920, 1080, 1,
     R"({"name":"HDMI-1","position":{"x":0,"y":0},"scale_factor":1,"size":{"height":1080,"width":1920}})"},
    {"a second monitor to the right at scale 2", "DP-2", 1920, 0, 3840, 2160, 2,
     R"({"name":"DP-2","position":{"x":1920,"y":0},"scale_factor":2,"size":{"height":2160,"width":3840}})"},
    {"a monitor left of and above the primary", "DP-3", -1280, -1024, 1280, 1024, 1,
     R"({"name":"DP-3","position":{"x":-1280,"y":-1024},"scale_factor":1,"size":{"height":1024,"width":1280}})"},
    {"a monitor without a name", nullptr, 0, 0, 800, 600, 1,
     R"({"name":null,"position":{"x":0,"y":0},"scale_factor":1,"size":{"height":600,"width":800}})"},
};

}  // namespace tavro::host::shapes
