// Windows' monitors give the shared monitor reply shape (tests/shared/monitor_shapes.hpp).

#include <gtest/gtest.h>

#include "host/common/operations.hpp"
#include "host/win32/monitor_facts.hpp"
#include "monitor_shapes.hpp"

namespace tavro::host::win32 {
namespace {

TEST(MonitorShape, WindowsMonitorsGiveTheSharedShape) {
  for (const auto& c : shapes::kMonitorCases) {
    SCOPED_TRACE(c.what);
    // Windows reports the device rectangle, the DPI and a device name ("" for none).
    const RECT area{c.x, c.y, c.x + c.width, c.y + c.height};
    const MonitorFacts facts = monitor_facts(c.name != nullptr ? c.name : "", area,
                                             static_cast<UINT>(USER_DEFAULT_SCREEN_DPI * c.scale));
    EXPECT_EQ(monitor_json(facts).dump(), c.reply);
  }
}

// A DPI between whole factors: GDK has no such scale, Windows has.
TEST(MonitorShape, AFractionalScaleStaysFractional) {
  const MonitorFacts facts = monitor_facts("\\\\.\\DISPLAY1", RECT{0, 0, 2880, 1620}, 144);
  EXPECT_EQ(monitor_json(facts)["scale_factor"], 1.5);
}

}  // namespace
}  // namespace tavro::host::win32
