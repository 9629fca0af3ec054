// Changes the X server it runs on (modes, EDID, resources, CRTC positions),
// so CTest starts a private tools/xvfb-monitors server for it alone. Xvfb has
// a single output: moving several at once is covered against the fake.
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/x11/display_configuration.hpp"
#include "platform/x11/monitor_enumeration.hpp"
#include "x11/xcb_connection.hpp"

namespace platform {
namespace {

using x11::XcbConnection;
using x11::XcbPtr;

// 1920x1080 at 60 Hz: 148.5 MHz over 2200 x 1125 dots.
constexpr std::uint16_t kModeWidth = 1920;
constexpr std::uint16_t kModeHeight = 1080;
constexpr std::uint16_t kScreenWidth = 2 * kModeWidth;

class X11ModeChanges : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        auto opened = XcbConnection::open();
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        connection_.emplace(std::move(*opened));
        c_ = connection_->get();

        const XcbPtr<xcb_randr_get_screen_resources_current_reply_t> resources{
            xcb_randr_get_screen_resources_current_reply(
                c_, xcb_randr_get_screen_resources_current(c_, connection_->root()), nullptr)};
        ASSERT_TRUE(resources);
        ASSERT_EQ(xcb_randr_get_screen_resources_current_outputs_length(resources.get()), 1);
        output_ = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
        const XcbPtr<xcb_randr_get_output_info_reply_t> info{xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, output_, resources->config_timestamp), nullptr)};
        ASSERT_TRUE(info);
        crtc_ = info->crtc;
        ASSERT_NE(crtc_, XCB_NONE);
        ASSERT_NO_FATAL_FAILURE(use_timed_mode(resources->config_timestamp));
    }

    // Puts the output on a 1920x1080 60 Hz mode at (0, 0) of the 3840x1080
    // screen.
    void use_timed_mode(xcb_timestamp_t config_timestamp) {
        constexpr std::string_view kName = "1920x1080_test";
        xcb_randr_mode_info_t mode{};
        mode.width = kModeWidth;
        mode.height = kModeHeight;
        mode.dot_clock = 148'500'000;
        mode.htotal = 2200;
        mode.vtotal = 1125;
        mode.name_len = kName.size();
        // The mode outlives a test; a second creation fails and the first
        // one, still on the output, is found by its size instead.
        const XcbPtr<xcb_randr_create_mode_reply_t> created{xcb_randr_create_mode_reply(
            c_,
            xcb_randr_create_mode(c_, connection_->root(), mode,
                                  static_cast<std::uint32_t>(kName.size()), kName.data()),
            nullptr)};
        xcb_randr_mode_t id = created ? created->mode : find_mode();
        ASSERT_NE(id, XCB_NONE);
        xcb_randr_add_output_mode(c_, output_, id);
        const XcbPtr<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
            c_,
            xcb_randr_set_crtc_config(c_, crtc_, XCB_CURRENT_TIME, config_timestamp, 0, 0, id,
                                      XCB_RANDR_ROTATION_ROTATE_0, 1, &output_),
            nullptr)};
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, XCB_RANDR_SET_CONFIG_SUCCESS);
        // The fixture's screen, with room for RIGHT, which has no output.
        ASSERT_NO_FATAL_FAILURE(handled(xcb_randr_set_screen_size_checked(
            c_, connection_->root(), kScreenWidth, kModeHeight, 1016, 286)));
        ASSERT_EQ(screen_width(), kScreenWidth);
    }

    // Waits until the server has handled the request: what this connection
    // changes is then what the code under test reads on its own connection.
    void handled(xcb_void_cookie_t cookie) {
        const XcbPtr<xcb_generic_error_t> refused{xcb_request_check(c_, cookie)};
        ASSERT_FALSE(refused) << "refused: error " << int{refused->error_code};
    }

    xcb_randr_mode_t find_mode() {
        const XcbPtr<xcb_randr_get_screen_resources_current_reply_t> resources{
            xcb_randr_get_screen_resources_current_reply(
                c_, xcb_randr_get_screen_resources_current(c_, connection_->root()), nullptr)};
        const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get());
             ++i) {
            if (modes[i].width == kModeWidth && modes[i].htotal == 2200) {
                return modes[i].id;
            }
        }
        return XCB_NONE;
    }

    std::uint16_t screen_width() {
        const XcbPtr<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, connection_->root()), nullptr)};
        return geometry ? geometry->width : 0;
    }

    xcb_atom_t atom(std::string_view name) {
        const XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr)};
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::optional<XcbConnection> connection_;
    xcb_connection_t* c_ = nullptr;
    xcb_randr_output_t output_ = XCB_NONE;
    xcb_randr_crtc_t crtc_ = XCB_NONE;
};

TEST_F(X11ModeChanges, ListingReadsRefreshRateEdidNameAndScale) {
    // Opened while the server has no "EDID" atom yet, as a long-lived
    // enumeration may be: the name must still appear once an EDID does.
    auto enumeration = x11::open_monitor_enumeration();
    ASSERT_TRUE(enumeration.has_value());
    const auto before = (*enumeration)->monitors();
    ASSERT_TRUE(before.has_value());
    ASSERT_FALSE(before->empty());
    EXPECT_EQ((*before)[0].friendly_name, fmt::format("Unknown Display {}", (*before)[0].id));

    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    edid[54] = 0x01;  // a detailed timing before the name
    const std::string_view name = "TEST PANEL\n  ";
    edid[72 + 3] = 0xFC;
    std::copy(name.begin(), name.end(), edid.begin() + 72 + 5);
    ASSERT_NO_FATAL_FAILURE(handled(xcb_randr_change_output_property_checked(
        c_, output_, atom("EDID"), XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
        static_cast<std::uint32_t>(edid.size()), edid.data())));
    constexpr std::string_view kResources = "Xcursor.size:\t24\nXft.dpi:\t144\n";
    ASSERT_NO_FATAL_FAILURE(handled(xcb_change_property_checked(
        c_, XCB_PROP_MODE_REPLACE, connection_->root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
        8, static_cast<std::uint32_t>(kResources.size()), kResources.data())));

    const auto monitors = (*enumeration)->monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_EQ(monitors->size(), 2u);
    const auto& left = (*monitors)[0];
    const auto& right = (*monitors)[1];
    EXPECT_EQ(left.id, output_);
    EXPECT_EQ(left.friendly_name, "TEST PANEL");
    EXPECT_FLOAT_EQ(left.refresh_rate, 60.0f);
    EXPECT_FLOAT_EQ(left.scale_factor, 1.5f);
    // Without an output: no EDID and no mode, but the same scale.
    EXPECT_EQ(right.friendly_name, fmt::format("Unknown Display {}", right.id));
    EXPECT_EQ(right.refresh_rate, 0.0f);
    EXPECT_FLOAT_EQ(right.scale_factor, 1.5f);

    handled(xcb_delete_property_checked(c_, connection_->root(), XCB_ATOM_RESOURCE_MANAGER));
}

TEST_F(X11ModeChanges, ApplyMovesTheCrtcAndKeepsRightOnTheScreen) {
    auto opened = x11::open_display_configuration();
    ASSERT_TRUE(opened.has_value());
    auto& config = **opened;
    // RIGHT (1920+0, no output) keeps the screen 3840 wide whatever the
    // extent of LEFT's CRTC; the layout may not grow past the screen's maximum.
    const struct {
        std::int32_t x, y;
        DisplayChangeResult result;
        std::int32_t placed_x;
    } steps[] = {
        {1000, 0, DisplayChangeResult::Successful, 1000},
        {-500, 0, DisplayChangeResult::Successful, 0},  // shifted to 0
        {0, 0, DisplayChangeResult::Successful, 0},     // where it is
        {2000, 0, DisplayChangeResult::Failed, 0},      // 3920 > 3840: nothing changes
        {1920, 0, DisplayChangeResult::Successful, 1920},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "(" << step.x << ", " << step.y << ")");
        ASSERT_EQ(config.stage_position("LEFT", step.x, step.y), DisplayChangeResult::Successful);
        EXPECT_EQ(config.apply(), step.result);
        const auto mode = config.current_mode("LEFT");
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(*mode, (DisplayMode{step.placed_x, 0, kModeWidth, kModeHeight}));
        EXPECT_EQ(screen_width(), kScreenWidth);
    }
    auto enumeration = x11::open_monitor_enumeration();
    ASSERT_TRUE(enumeration.has_value());
    const auto right = (*enumeration)->monitor_at(1920 + 1919, 0);
    ASSERT_TRUE(right.has_value());
    EXPECT_EQ(right->device_name, "RIGHT");
}

}  // namespace
}  // namespace platform
