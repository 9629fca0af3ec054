#include <gtest/gtest.h>

#include "api/mouse_event_handler_config.hpp"
#include "api/udp_config.hpp"
#include "common_skf/debug_form.hpp"

namespace luskoxr_native {
namespace {

constexpr std::string_view kDefaultUdp =
    R"({"host":"127.0.0.1","port":4242,"enable_yaw":true,"enable_pitch":true,"enable_roll":true,"invert_yaw":false,"invert_pitch":false,"invert_roll":false})";

TEST(UdpConfig, DefaultWritesTheFixedTextAndReadsBack) {
    EXPECT_EQ(udp_config_to_json(udp_config_default()), kDefaultUdp);
    EXPECT_EQ(udp_config_from_json(kDefaultUdp), udp_config_default());
}

}  // namespace
}  // namespace luskoxr_native
