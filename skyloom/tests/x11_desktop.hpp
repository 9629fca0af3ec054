#pragma once

// The fixture's desktop as the workspace's X11 tests see it from outside:
// RIGHT (the glasses' monitor, where the workspace draws) beside LEFT, input
// typed by xdotool (XTest), and the root window's pixels read by ImageMagick.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tl/expected.hpp>

#include "platform/pointer_control.hpp"
#include "test_support/child_process.hpp"

namespace skyloom::desktop {

/// How long one command (an xdotool chain with its sleeps, a screenshot)
/// may take on a busy machine.
constexpr auto kCommandLimit = std::chrono::seconds(30);

/// RIGHT's left edge in root coordinates; LEFT begins at 0. Both are
/// 1920 × 1080.
constexpr int kRightX = 1920;

using Rgb = std::array<int, 3>;

/// The workspace camera's clear colour.
constexpr Rgb kClear{43, 44, 47};
/// The top left quadrant of the demo's root picture.
constexpr Rgb kRed{220, 40, 40};

/// A rectangle of RIGHT, in RIGHT's own coordinates.
struct Box {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
};

/// Where a popup's text begins, in RIGHT's bottom left corner.
constexpr Box kPopupCorner{50, 1000, 100, 30};

/// Within 12 per channel: what the renderer's filtering and sRGB leave of a
/// colour.
inline bool near(const Rgb& a, const Rgb& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > 12) {
            return false;
        }
    }
    return true;
}

inline std::string text(const Rgb& p) { return fmt::format("({}, {}, {})", p[0], p[1], p[2]); }

/// Runs xdotool with the words of `command` (split at spaces, no shell, so
/// nothing is quoted): a chain of its commands, sleeps included.
inline void xdotool(std::string_view command) {
    std::vector<std::string> argv{"xdotool"};
    std::istringstream words{std::string(command)};
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    const auto done = ::test_support::command_output(argv, kCommandLimit);
    ASSERT_TRUE(done) << done.error();
}

/// The pointer's place on the desktop; none when xdotool cannot tell.
inline std::optional<platform::DesktopPoint> pointer_location() {
    const auto location =
        ::test_support::command_output({"xdotool", "getmouselocation"}, kCommandLimit);
    platform::DesktopPoint at;
    if (!location || std::sscanf(location->c_str(), "x:%d y:%d", &at.x, &at.y) != 2) {
        ADD_FAILURE() << "no pointer location: " << location.value_or(location.error());
        return std::nullopt;
    }
    return at;
}

/// Waits until the X server has the pointer at `point`; false when the wait
/// ran out first.
inline bool wait_for_pointer_at(const platform::DesktopPoint& point,
                                std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (pointer_location() != point) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// The root window's pixels in the rectangle (root coordinates), row by
/// row, or why they cannot be read.
inline tl::expected<std::vector<Rgb>, std::string> root_pixels(int x, int y, int width,
                                                               int height) {
    const auto bytes = ::test_support::command_output(
        {"import", "-window", "root", "-crop", fmt::format("{}x{}+{}+{}", width, height, x, y),
         "+repage", "-depth", "8", "rgb:-"},
        kCommandLimit);
    if (!bytes) {
        return tl::make_unexpected(bytes.error());
    }
    const auto count = static_cast<std::size_t>(width * height);
    if (bytes->size() != 3 * count) {
        return tl::make_unexpected(fmt::format("{} bytes for {}x{} pixels", bytes->size(), width,
                                               height));
    }
    std::vector<Rgb> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            pixels[i][k] = static_cast<unsigned char>((*bytes)[3 * i + k]);
        }
    }
    return pixels;
}

/// RIGHT's pixels in the box; empty, with a failure added, when they
/// cannot be read.
inline std::vector<Rgb> right_pixels(const Box& box) {
    auto pixels = root_pixels(kRightX + box.x, box.y, box.width, box.height);
    if (!pixels) {
        ADD_FAILURE() << "cannot read RIGHT's pixels: " << pixels.error();
        return {};
    }
    return std::move(*pixels);
}

/// RIGHT's pixel at (x, y); (-1, -1, -1), near no colour, when it cannot be
/// read.
inline Rgb right_pixel(int x, int y) {
    const auto pixels = root_pixels(kRightX + x, y, 1, 1);
    return pixels ? pixels->front() : Rgb{-1, -1, -1};
}

inline std::string right_pixel_text(int x, int y) { return text(right_pixel(x, y)); }
inline bool right_pixel_is(int x, int y, const Rgb& colour) {
    return near(right_pixel(x, y), colour);
}

inline bool is_clear(const Rgb& p) { return near(p, kClear); }

/// False when any pixel is not the clear colour or they cannot be read.
inline bool right_box_is_clear(const Box& box) {
    const auto pixels = right_pixels(box);
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), is_clear);
}

/// Waits until the box shows the clear colour in two reads 100 ms apart (so
/// what a frame begun before the first read draws is seen); false when the
/// wait ran out first.
inline bool wait_until_right_box_is_clear(const Box& box, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int clear_reads = 0;
    while (clear_reads < 2) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        clear_reads = right_box_is_clear(box) ? clear_reads + 1 : 0;
    }
    return true;
}

}  // namespace skyloom::desktop
