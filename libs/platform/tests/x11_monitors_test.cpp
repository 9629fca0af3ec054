// Runs against the X display of tools/xvfb-monitors with its default layout:
// LEFT 1920x1080+0+0 on the output "screen", RIGHT 1920x1080+1920+0 without
// output, on one 3840x1080 screen.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/x11/display_configuration.hpp"
#include "platform/x11/monitor_enumeration.hpp"
#include "test_support/child_process.hpp"
#include "test_support/scoped_env_var.hpp"

namespace platform {
namespace {

// Checks the listing of monitors, the lookup by point and the moving of displays on a server where
// only LEFT has an output. One fixture opens an enumeration for each test, and a second one builds
// on it by adding a display configuration. The position tests stage a move, apply it and read the
// mode back; they share one server and expect LEFT at 0, so none may leave it moved. The last test
// uses neither fixture, because it needs opening to fail.
constexpr std::uint32_t kNoOutputBit = 1u << 31;

class X11Monitors : public testing::Test {
  protected:
    void SetUp() override {
        // Fail, never skip: a suite without X must not pass.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        auto opened = x11::open_monitor_enumeration();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        enumeration_ = std::move(*opened);
    }

    std::unique_ptr<MonitorEnumeration> enumeration_;
};

TEST_F(X11Monitors, ListsTheMonitorsInOrderWithTheirGeometry) {
    const auto monitors = enumeration_->monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error().message;
    // Fatal, because the two entries are indexed right after.
    ASSERT_EQ(monitors->size(), 2u);
    const auto& left = (*monitors)[0];
    const auto& right = (*monitors)[1];

    EXPECT_EQ(left.device_name, "LEFT");
    EXPECT_EQ((std::tuple{left.x, left.y, left.width, left.height}),
              (std::tuple{0, 0, 1920u, 1080u}));
    EXPECT_EQ(right.device_name, "RIGHT");
    EXPECT_EQ((std::tuple{right.x, right.y, right.width, right.height}),
              (std::tuple{1920, 0, 1920u, 1080u}));

    // LEFT is named after its output's XID, RIGHT after its name atom.
    EXPECT_EQ(left.id & kNoOutputBit, 0u);
    // Zero is XCB_NONE in X and would name no output.
    EXPECT_NE(left.id, 0u);
    // The top bit marks an id that does not come from an output. X keeps the top three bits of its
    // resource ids zero, so the two kinds cannot collide.
    EXPECT_NE(right.id & kNoOutputBit, 0u);

    // Xvfb flags no monitor as primary: the first one is.
    EXPECT_TRUE(left.is_primary);
    EXPECT_FALSE(right.is_primary);

    for (const auto& m : *monitors) {
        SCOPED_TRACE(m.device_name);
        EXPECT_EQ(m.friendly_name, fmt::format("Unknown Display {}", m.id));  // Xvfb has no EDID
        EXPECT_EQ(m.rotation, 0.0f);
        EXPECT_EQ(m.refresh_rate, 0.0f);  // Xvfb's modes carry no timings
        EXPECT_EQ(m.scale_factor, 1.0f);
    }
}

TEST_F(X11Monitors, PointLookupFindsTheMonitorUnderThePoint) {
    const struct {
        std::int32_t x, y;
        // Empty where no monitor covers the point.
        std::optional<std::string> name;
    } cases[] = {
        {0, 0, "LEFT"}, {1919, 1079, "LEFT"}, {1920, 0, "RIGHT"}, {3839, 1079, "RIGHT"},
        {3840, 0, {}},  {0, 1080, {}},        {-1, 0, {}},
    };
    // The right and bottom edges are exclusive: x 1919 is still LEFT and 1920 already RIGHT, while
    // x 3840 and y 1080 are the first values outside both.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const auto found = enumeration_->monitor_at(c.x, c.y);
        // Fatal, so that found is only dereferenced below when it holds a monitor.
        ASSERT_EQ(found.has_value(), c.name.has_value());
        if (c.name) {
            EXPECT_EQ(found->device_name, *c.name);
        }
    }
}

TEST_F(X11Monitors, AnotherProcessSeesTheSameIds) {
    const auto monitors = enumeration_->monitors();
    ASSERT_TRUE(monitors.has_value());
    std::string expected;
    for (const auto& m : *monitors) {
        // One line per monitor in listing order, so a different order in the other process fails
        // as well as a different id.
        expected += fmt::format("{} {}\n", m.id, m.device_name);
    }

    // The program lists the monitors over a connection of its own; an id that depended on this
    // process or its connection would differ there.
    const auto seen =
        test_support::command_output({PLATFORM_LIST_MONITORS_PROGRAM}, std::chrono::seconds(30));
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, expected);
}

class X11DisplayPositions : public X11Monitors {
  protected:
    void SetUp() override {
        X11Monitors::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) {
            return;
        }
        auto opened = x11::open_display_configuration();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        config_ = std::move(*opened);
    }

    std::unique_ptr<DisplayConfiguration> config_;
};

TEST_F(X11DisplayPositions, DevicesAreTheMonitorsWithTheirFirstOutput) {
    // RIGHT is listed although it has no output; its output name is empty.
    EXPECT_EQ(config_->devices(),
              (std::vector<DisplayDevice>{{"LEFT", "screen", true}, {"RIGHT", "", false}}));
    const auto left = config_->current_mode("LEFT");
    ASSERT_TRUE(left.has_value()) << left.error().message;
    // The mode is the CRTC's, which spans Xvfb's whole screen.
    EXPECT_EQ(*left, (DisplayMode{0, 0, 3840, 1080}));
    // Without an output there is no CRTC to read a mode from.
    EXPECT_FALSE(config_->current_mode("RIGHT").has_value());
    // Names are matched with their case.
    EXPECT_FALSE(config_->current_mode("left").has_value());
}

TEST_F(X11DisplayPositions, ApplyingTheCurrentLayoutSucceeds) {
    // Applying with nothing staged counts as a success, and so does staging the place LEFT already
    // has.
    EXPECT_EQ(config_->apply(), DisplayChangeResult::Successful);
    ASSERT_EQ(config_->stage_position("LEFT", 0, 0), DisplayChangeResult::Successful);
    EXPECT_EQ(config_->apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(config_->current_mode("LEFT")->x, 0);
}

TEST_F(X11DisplayPositions, LayoutLargerThanTheScreenAllowsFailsAndChangesNothing) {
    // LEFT's CRTC spans the whole 3840x1080 screen, which cannot grow.
    ASSERT_EQ(config_->stage_position("LEFT", 100, 0), DisplayChangeResult::Successful);
    // The layout would need 100 + 3840 = 3940 columns. Staging accepts the move, and only apply
    // finds that it does not fit.
    EXPECT_EQ(config_->apply(), DisplayChangeResult::Failed);
    EXPECT_EQ(config_->current_mode("LEFT")->x, 0);
    // What failed is not staged any more.
    EXPECT_EQ(config_->apply(), DisplayChangeResult::Successful);
}

TEST_F(X11DisplayPositions, StagingFailsForDevicesWithoutCrtcOrOutOfRange) {
    // Staging itself refuses these: RIGHT has no CRTC, NOWHERE is no monitor, and 40000 is past
    // 32767, the largest value of a signed 16-bit coordinate.
    EXPECT_EQ(config_->stage_position("RIGHT", 0, 0), DisplayChangeResult::Failed);
    EXPECT_EQ(config_->stage_position("NOWHERE", 0, 0), DisplayChangeResult::Failed);
    EXPECT_EQ(config_->stage_position("LEFT", 40000, 0), DisplayChangeResult::Failed);
    // Discarding must also work when no position was accepted, and the apply after it has nothing
    // to move.
    config_->discard_staged();
    EXPECT_EQ(config_->apply(), DisplayChangeResult::Successful);
}

TEST(X11NoServer, OpeningFailsWithoutAnXServer) {
    // With DISPLAY unset for this scope, xcb has no server name to go by.
    const test_support::ScopedEnvVar no_display("DISPLAY", std::nullopt);
    const auto enumeration = x11::open_monitor_enumeration();
    const auto config = x11::open_display_configuration();
    ASSERT_FALSE(enumeration.has_value());
    EXPECT_FALSE(config.has_value());
    // Compares only the start of the reason, leaving room for the detail that follows it.
    EXPECT_NE(enumeration.error().message.find("cannot connect to the X server"),
              std::string::npos);
}

}  // namespace
}  // namespace platform
