#pragma once

// The pixels of the glasses' monitor (RIGHT, from x = 1920 on the fixture's
// root window) as import reads them, and the colours the demo's picture and
// the clear colour show there.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "started_program.hpp"

namespace skyloom {

using Rgb = std::array<int, 3>;

constexpr int kRightX = 1920;
constexpr Rgb kRed{220, 40, 40};
constexpr Rgb kClear{43, 44, 47};

inline bool near(const Rgb& a, const Rgb& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > 12) {
            return false;
        }
    }
    return true;
}

/// Each pixel of RIGHT's rectangle (x, y, w, h), from the root window.
inline std::vector<Rgb> right_pixels(int x, int y, int w, int h) {
    const std::string text = command_output(fmt::format(
        "import -window root -crop {}x{}+{}+{} +repage -depth 8 txt:-", w, h, kRightX + x, y));
    std::vector<Rgb> pixels;
    std::size_t at = 0;
    while ((at = text.find(": (", at)) != std::string::npos) {
        Rgb p{};
        if (std::sscanf(text.c_str() + at, ": (%d,%d,%d", &p[0], &p[1], &p[2]) == 3) {
            pixels.push_back(p);
        }
        at += 3;
    }
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(w * h)) << text.substr(0, 200);
    return pixels;
}

inline std::string right_pixel_text(int x, int y) {
    const auto p = right_pixels(x, y, 1, 1);
    return p.empty() ? "none" : fmt::format("({}, {}, {})", p[0][0], p[0][1], p[0][2]);
}
inline bool right_pixel_is(int x, int y, const Rgb& colour) {
    const auto p = right_pixels(x, y, 1, 1);
    return !p.empty() && near(p[0], colour);
}
}  // namespace skyloom
