/*
 * Checks how a screen point is matched to a monitor, using a fixed list in place of a real display
 * server. Monitors are tried in list order, and a rectangle includes its left and top edge but not
 * its right and bottom one. The lookup rests on the listing, so a failed listing makes it fail
 * too.
 */
#include "platform/fake/fake_monitor_enumeration.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace platform {
namespace {

MonitorDescription monitor(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w,
                           std::uint32_t h) {
    MonitorDescription m;
    m.id = id;
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    return m;
}

TEST(MonitorEnumeration, PointLookupUsesHalfOpenRectanglesAndTheFirstOverlap) {
    // A tall monitor left of a short one, and a third overlapping the second.
    fake::FakeMonitorEnumeration monitors({monitor(1, 0, 0, 1920, 1200),
                                           monitor(2, 1920, 0, 1280, 720),
                                           monitor(3, 2000, 0, 100, 100)});
    // An empty id means that no monitor holds the point. (1919, 1199) is the last pixel of monitor
    // 1, and (2050, 50) lies in both 2 and 3, where the earlier one wins.
    const struct {
        std::int32_t x, y;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {0, 0, 1},      {1919, 1199, 1}, {1920, 0, 2},    {2050, 50, 2},
        {3199, 719, 2}, {3200, 0, {}},   {1920, 720, {}}, {2500, 1000, {}},
        {-1, 0, {}},    {0, -1, {}},     {0, 1200, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const auto found = monitors.monitor_at(c.x, c.y);
        if (c.id) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->id, *c.id);
        } else {
            EXPECT_FALSE(found.has_value());
        }
    }
}

TEST(MonitorEnumeration, RectangleAtTheEdgeOfTheCoordinateRangeDoesNotWrap) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The right edge would be kMax + 90, which 32 bits cannot hold; a wrapped sum would put kMax
    // outside.
    const auto edge = monitor(1, kMax - 10, 0, 100, 100);
    EXPECT_TRUE(edge.contains(kMax, 0));
    EXPECT_FALSE(edge.contains(kMax - 11, 0));
    // The exclusive right edge is min + (2^32 - 1) = kMax, so kMax - 1 is the last column inside.
    const auto huge = monitor(2, std::numeric_limits<std::int32_t>::min(), 0,
                              std::numeric_limits<std::uint32_t>::max(), 1);
    EXPECT_TRUE(huge.contains(kMax - 1, 0));
}

TEST(MonitorEnumeration, PointLookupFailsWhenTheListingFails) {
    fake::FakeMonitorEnumeration monitors({monitor(1, 0, 0, 100, 100)});
    monitors.set_failure(PlatformError{"gone"});
    EXPECT_FALSE(monitors.monitor_at(0, 0).has_value());
    EXPECT_EQ(monitors.monitors().error().message, "gone");
    monitors.set_failure(std::nullopt);
    EXPECT_TRUE(monitors.monitor_at(0, 0).has_value());
}

}  // namespace
}  // namespace platform
