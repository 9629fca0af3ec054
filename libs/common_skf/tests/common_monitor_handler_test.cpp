/*
 * Checks how monitor descriptions become rendering windows and how a point is matched to a
 * monitor, using a fake enumeration in place of the real displays. The tests use the same layout
 * of two monitors, whose unequal heights leave a gap that belongs to neither. Lookups by handle
 * and the match test are checked against that layout too, as is a listing that fails.
 */
#include "common_skf/common_monitor_handler.hpp"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "common_skf/rendering_window.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"

namespace common_skf {
namespace {

using platform::MonitorDescription;
using platform::fake::FakeMonitorEnumeration;

// A 1920x1080 primary monitor with a shorter 1280x720 one to its right.
std::vector<MonitorDescription> two_monitors() {
    // The first covers x 0 to 1919 and y 0 to 1079, the second x 1920 to 3199 and y 0 to 719.
    // Below y 719 the right-hand side is empty.
    return {
        MonitorDescription{65, "DISPLAY1", "DELL U2720Q", 0, 0, 1920, 1080, 0.0f, 59.95f, 1.1f,
                           true},
        MonitorDescription{66, "DISPLAY2", "Unknown Display 66", 1920, 0, 1280, 720, 90.0f, 60.0f,
                           1.0f, false},
    };
}

TEST(GetRenderingWindows, ConvertsEveryMonitorInOrderWithDefaultProperties) {
    FakeMonitorEnumeration monitors(two_monitors());
    const auto windows = get_rendering_windows(monitors);
    // An assertion, not an expectation, because the indexing below needs both entries.
    ASSERT_EQ(windows.size(), 2u);

    // Position, rotation and properties stay at their defaults here, so the comparison also
    // requires those defaults to equal what the conversion gives.
    RenderingWindow first;
    first.id = 65;
    first.name = "DISPLAY1";
    first.friendly_name = "DELL U2720Q";
    first.width = 1920;
    first.height = 1080;
    first.frequency = 59.95f;
    first.scale_factor = static_cast<double>(1.1f);  // widened, not 1.1
    first.is_primary = true;
    EXPECT_EQ(windows[0], first);
    EXPECT_EQ(windows[1].id, 66u);
    EXPECT_EQ((std::tuple{windows[1].x, windows[1].width, windows[1].height}),
              (std::tuple{1920, 1280u, 720u}));
    EXPECT_EQ(windows[1].rotation, 90.0f);
    for (const auto& w : windows) {
        // Spells the values out, so that a changed default in RenderingWindowProperties is noticed
        // even though the comparison above would move along with it.
        EXPECT_EQ(w.properties, (RenderingWindowProperties{true, Resolution::R1080p, Fps::F60}));
    }
}

// A failed listing raises no error to the caller: the list comes back empty, the lookup finds
// nothing and the match is false.
TEST(GetRenderingWindows, FailedListingGivesNoRecords) {
    FakeMonitorEnumeration monitors(two_monitors());
    monitors.set_failure(platform::PlatformError{"no server"});
    EXPECT_TRUE(get_rendering_windows(monitors).empty());
    EXPECT_EQ(get_rendering_window_from_position(monitors, 0, 0), std::nullopt);
    RenderingWindow first;
    // Id 65 is the monitor at (0, 0), so with a working listing this would match. The false result
    // comes from the failure alone.
    first.id = 65;
    EXPECT_FALSE(rendering_window_is_matches(monitors, first, 0, 0));
}

// Bounds include the left and top edges and exclude the right and bottom ones. The second monitor
// ends at 1920 + 1280 = 3200, so x = 3200 is already outside.
TEST(GetRenderingWindowFromPosition, FindsTheMonitorUnderThePointOrNone) {
    FakeMonitorEnumeration monitors(two_monitors());
    const struct {
        std::int32_t x, y;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {0, 0, 65},        // top-left corner of the primary
        {1919, 1079, 65},  // its last pixel
        {1920, 0, 66},     // half-open: the edge belongs to the right monitor
        {2000, 900, {}},   // the gap under the shorter monitor
        {3200, 0, {}},     // right of everything
        {-1, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const auto window = get_rendering_window_from_position(monitors, c.x, c.y);
        // Has to stop the test on a mismatch, since `window` is dereferenced below whenever an id
        // is expected.
        ASSERT_EQ(window.has_value(), c.id.has_value());
        if (c.id) {
            EXPECT_EQ(window->id, *c.id);
            EXPECT_EQ(window->properties, RenderingWindowProperties{});
        }
    }
}

TEST(GetRenderingWindowFromHandle, ReadsOnlyThePosition) {
    FakeMonitorEnumeration monitors(two_monitors());
    // The name says DISPLAY1, but the position (1950, 10) lies on DISPLAY2. The id 66 expected
    // below shows that the position decides.
    WindowHandle handle{"DISPLAY1", 99, 99, {1950, 10}, 1234, 3.0};
    EXPECT_EQ(get_rendering_window_from_handle(monitors, handle),
              get_rendering_window_from_position(monitors, 1950, 10));
    EXPECT_EQ(get_rendering_window_from_handle(monitors, handle)->id, 66u);
    handle.physical_position = {2000, 900};
    EXPECT_EQ(get_rendering_window_from_handle(monitors, handle), std::nullopt);
}

// The point is looked up first and the id found there is compared with the record's. A point on no
// monitor therefore matches no record, not even one that was just listed.
TEST(RenderingWindowIsMatches, ComparesTheIdOfTheMonitorUnderThePoint) {
    FakeMonitorEnumeration monitors(two_monitors());
    const auto windows = get_rendering_windows(monitors);
    ASSERT_EQ(windows.size(), 2u);
    const auto& a = windows[0];
    EXPECT_TRUE(rendering_window_is_matches(monitors, a, 10, 10));
    EXPECT_FALSE(rendering_window_is_matches(monitors, a, 1930, 10));
    EXPECT_FALSE(rendering_window_is_matches(monitors, a, 2000, 900));  // on no monitor
    // Only the id counts: a record with A's id and other values still matches.
    RenderingWindow other = windows[1];
    // The record now has the id of the first monitor but the name, position and size of the
    // second.
    other.id = a.id;
    EXPECT_TRUE(rendering_window_is_matches(monitors, other, 10, 10));
}

}  // namespace
}  // namespace common_skf
