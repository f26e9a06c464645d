// GDK's monitors give the shared monitor reply shape (tests/shared/monitor_shapes.hpp).

#include <gtest/gtest.h>

#include "host/common/operations.hpp"
#include "host/gtk/host_engine.hpp"
#include "monitor_shapes.hpp"

namespace tavro::host::gtk {
namespace {

TEST(MonitorShape, GdkMonitorsGiveTheSharedShape) {
  for (const auto& c : shapes::kMonitorCases) {
    SCOPED_TRACE(c.what);
    // GDK reports the geometry in logical pixels, and the connector before the model.
    const GdkRectangle logical{c.x / c.scale, c.y / c.scale, c.width / c.scale, c.height / c.scale};
    const MonitorFacts facts = monitor_facts(c.name, nullptr, logical, c.scale);
    EXPECT_EQ(monitor_json(facts).dump(), c.reply);
  }
}

TEST(MonitorShape, TheModelNamesAMonitorWithoutConnector) {
  const MonitorFacts facts = monitor_facts(nullptr, "Virtual-1", GdkRectangle{0, 0, 640, 480}, 1);
  EXPECT_EQ(facts.name, "Virtual-1");
}

}  // namespace
}  // namespace tavro::host::gtk
