/*
 * Pins the text forms of the two configuration records: the JSON each one writes, which JSON it
 * reads back or refuses, two exact error messages and the debug form. The reader tests are tables,
 * each row pairing a text with the expected record, or with nothing when it must be refused.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"

namespace luskoxr_native {
namespace {

const std::string kDefaultUdp =
    R"({"host":"127.0.0.1","port":4242,"enable_yaw":true,"enable_pitch":true,"enable_roll":true,"invert_yaw":false,"invert_pitch":false,"invert_roll":false})";

// Default text with the first `from` replaced by `to`. A `from` that does not occur fails the
// check and then makes replace throw, so a mistyped row cannot pass as the unchanged default.
std::string with(const std::string& from, const std::string& to) {
    std::string text = kDefaultUdp;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(UdpConfig, DefaultWritesTheFixedTextAndReadsBack) {
    EXPECT_EQ(udp_config_to_json(udp_config_default()), kDefaultUdp);
    EXPECT_EQ(udp_config_from_json(kDefaultUdp), udp_config_default());
}

// Refused are a missing or repeated field, a port outside 16 bits or written with a fraction, a
// value of another type and text after the object. An unknown key is skipped, and an array of all
// eight values in field order reads like the object.
TEST(UdpConfig, ReaderTable) {
    UdpConfig v6 = udp_config_default();
    v6.host = "::1";
    v6.port = 65535;
    const struct {
        std::string text;
        std::optional<UdpConfig> expected;
    } cases[] = {
        {with(R"(,"invert_roll":false)", ""), std::nullopt},
        {with("4242", "70000"), std::nullopt},
        {with("4242", "-1"), std::nullopt},
        {with("4242", "4242.0"), std::nullopt},
        {with(R"("enable_yaw":true)", R"("enable_yaw":1)"), std::nullopt},
        {with(R"("host":"127.0.0.1")", R"("host":null)"), std::nullopt},
        {with(R"("port")", R"("port":1,"port")"), std::nullopt},
        {kDefaultUdp + "x", std::nullopt},
        {with(R"({"host")", R"({"comment":"x","host")"), udp_config_default()},
        {with(R"("127.0.0.1","port":4242)", R"("::1","port":65535)"), v6},
        {R"(["127.0.0.1",4242,true,true,true,false,false,false])", udp_config_default()},
        {R"(["127.0.0.1",4242,true,true,true,false,false])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(udp_config_from_json(c.text), c.expected);
    }
    // Both elements are a valid host and port, so the reader gets as far as the absent third one
    // and reports the length it found, 2.
    const auto error = common_skf::from_json<UdpConfig>(R"(["h",1])").error();
    EXPECT_EQ(error.message, "invalid length 2, expected struct UdpConfig with 8 elements");
}

// A whole number is accepted for the float, while a port refuses 4242.0. No default fills in for a
// missing value, and an array must hold exactly one element.
TEST(MouseEventHandlerConfig, ReaderTable) {
    EXPECT_EQ(mouse_event_handler_config_to_json({1.5F}), R"({"sensitivity":1.5})");
    const struct {
        std::string text;
        std::optional<float> sensitivity;
    } cases[] = {
        {R"({"sensitivity":2})", 2.0F},
        {R"({"sensitivity":1.5})", 1.5F},
        {"[0.5]", 0.5F},
        {R"({"sensitivity":"2"})", std::nullopt},
        {R"({"sensitivity":null})", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {"[0.5,1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = mouse_event_handler_config_from_json(c.text);
        if (c.sensitivity) {
            // ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->sensitivity, *c.sensitivity);
        } else {
            EXPECT_FALSE(r.has_value());
        }
    }
    EXPECT_EQ(common_skf::from_json<MouseEventHandlerConfig>("[]").error().message,
              "invalid length 0, expected struct MouseEventHandlerConfig with 1 element");
}

// JSON has no number for infinity, so writing succeeds with null, which the reader refuses: the
// value does not survive the round trip.
TEST(MouseEventHandlerConfig, NonFiniteSensitivityIsWrittenAsNullAndDoesNotReadBack) {
    const auto text = mouse_event_handler_config_to_json({std::numeric_limits<float>::infinity()});
    EXPECT_EQ(text, R"({"sensitivity":null})");
    EXPECT_EQ(mouse_event_handler_config_from_json(*text), std::nullopt);
}

TEST(ApiRecords, DebugForms) {
    EXPECT_EQ(common_skf::debug_form(udp_config_default()),
              R"(UdpConfig { host: "127.0.0.1", port: 4242, enable_yaw: true, enable_pitch: true, )"
              "enable_roll: true, invert_yaw: false, invert_pitch: false, invert_roll: false }");
    // A whole float keeps its ".0" here.
    EXPECT_EQ(common_skf::debug_form(MouseEventHandlerConfig{2.0F}),
              "MouseEventHandlerConfig { sensitivity: 2.0 }");
}

}  // namespace
}  // namespace luskoxr_native
