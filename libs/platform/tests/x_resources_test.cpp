/*
 * Checks, row by row, that the scale read from X resource text is the Xft.dpi value over 96, or
 * 1.0 without a usable value.
 */
#include "x11/x_resources.hpp"

#include <gtest/gtest.h>

namespace platform::x11 {
namespace {

TEST(ScaleFromResources, IsXftDpiOver96) {
    const struct {
        std::string_view resources;
        // For example, 120 / 96 = 1.25; a malformed value such as "144px" is expected to give 1.0,
        // not 1.5.
        float scale;
    } cases[] = {
        {"", 1.0f},
        {"Xft.dpi:\t96\n", 1.0f},
        {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n", 1.5f},
        {"Xft.dpi: 120", 1.25f},
        {"  Xft.dpi :\t192\r\n", 2.0f},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 2.0f},  // the later entry wins
        {"*dpi:\t144\n", 1.0f},                   // another resource
        {"Xft.dpiX:\t144\n", 1.0f},
        {"Xft.dpi:\tlarge\n", 1.0f},
        {"Xft.dpi:\t0\n", 1.0f},
        {"Xft.dpi:\t-96\n", 1.0f},
        {"Xft.dpi:\t144px\n", 1.0f},
        {"Xft.dpi:\n", 1.0f},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so this trace tells which input failed.
        SCOPED_TRACE(std::string(c.resources));
        EXPECT_FLOAT_EQ(scale_from_resources(c.resources), c.scale);
    }
}

}  // namespace
}  // namespace platform::x11
