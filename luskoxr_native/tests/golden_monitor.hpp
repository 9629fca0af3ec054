/*
 * Supplies two fixed monitor records, each paired with the encoded text that stands for it: one as
 * wire bytes in hex, the other as compact JSON. A record and its text must change together, or a
 * comparison of the two no longer holds.
 */
#pragma once

#include <string_view>

#include "common_skf/rendering_window.hpp"

namespace luskoxr_native::test_support {

/// A monitor left of the primary one, with a non-ASCII friendly name.
inline common_skf::RenderingWindow left_monitor() {
    using common_skf::Fps;
    using common_skf::Resolution;
    // The friendly name is split in two because a hex escape takes in all hex digits after it, so
    // the c of "cran" would join \x89. C3 89 is one letter in UTF-8, which makes the length 6 for
    // five letters.
    return common_skf::RenderingWindow{
        .id = 1,
        .name = "DP-1",
        .friendly_name = "\xC3\x89"
                         "cran",
        .x = -1920,
        .y = 0,
        .width = 1920,
        .height = 1080,
        .rotation = 90.0F,
        .scale_factor = 1.25,
        .frequency = 60.0F,
        .is_primary = true,
        .properties = {.enabled = true,
                       .capture_resolution = Resolution::R1080p,
                       .capture_fps = Fps::F60},
    };
}

/// left_monitor() in the wire form: 54 bytes and its two texts.
inline constexpr const char* kLeftMonitor =
    R"(01000000 04000000 "DP-1" 06000000 C389 "cran" 80F8FFFF 00000000 80070000 38040000)"
    " 0000B442 000000000000F43F 00007042 01 01 02000000 01000000";

/// The foundations' example record and its compact JSON text.
inline common_skf::RenderingWindow example_window() {
    // x, y and rotation are left to their defaults, which the JSON below spells out as 0, 0 and
    // 0.0.
    return common_skf::RenderingWindow{
        .id = 65537,
        .name = R"(\\.\DISPLAY1)",
        .friendly_name = "DELL U2720Q",
        .width = 1920,
        .height = 1080,
        .scale_factor = 1.25,
        .frequency = 60.0F,
        .is_primary = true,
        .properties = {},
    };
}
// Raw literals keep JSON's own escapes readable: each backslash of the name appears doubled here.
inline constexpr std::string_view kExampleWindowJson =
    R"({"id":65537,"name":"\\\\.\\DISPLAY1","friendly_name":"DELL U2720Q","x":0,"y":0,)"
    R"("width":1920,"height":1080,"rotation":0.0,"scale_factor":1.25,"frequency":60.0,)"
    R"("is_primary":true,"properties":{"enabled":true,"capture_resolution":"R1080p",)"
    R"("capture_fps":"F60"}})";

}  // namespace luskoxr_native::test_support
