#include "capture/cursor_blend.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A 3x2 BGRx frame of grey 100 with the unused byte 7.
std::vector<std::uint8_t> grey_frame() {
    std::vector<std::uint8_t> frame;
    for (int i = 0; i < 6; ++i) {
        frame.insert(frame.end(), {100, 100, 100, 7});
    }
    return frame;
}

TEST(BlendCursor, DrawsPremultipliedPixelsAndCutsOffTheRest) {
    // Opaque red, half-transparent white (premultiplied), fully transparent.
    const std::vector<std::uint32_t> cursor{0xFFFF0000, 0x80808080, 0x00000000, 0xFF0000FF};
    const struct {
        std::int64_t left, top;
        std::vector<std::uint8_t> expected;  // the frame's bytes after blending
    } cases[] = {
        {0, 0, {0, 0, 255, 7,  178, 178, 178, 7, 100, 100, 100, 7,
                100, 100, 100, 7, 255, 0, 0, 7,  100, 100, 100, 7}},
        // Only the cursor's bottom-right pixel (opaque blue) lands on (0, 0).
        {-1, -1, {255, 0, 0, 7,    100, 100, 100, 7, 100, 100, 100, 7,
                  100, 100, 100, 7, 100, 100, 100, 7, 100, 100, 100, 7}},
        {3, 0, grey_frame()},
        {-2, 0, grey_frame()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.left << ", " << c.top << ")");
        auto frame = grey_frame();
        blend_cursor(frame, 3, 2, {cursor, 2, 2}, c.left, c.top);
        EXPECT_EQ(frame, c.expected);
    }
}

TEST(BlendCursor, LeavesThePixelsOutsideTheGivenAreaAsTheyAre) {
    const std::vector<std::uint32_t> cursor(4, 0xFFFF0000);
    auto frame = grey_frame();
    // The cursor covers (0, 0) to (1, 1); only column 1 of row 1 was read.
    blend_cursor(frame, 3, 2, {cursor, 2, 2}, 0, 0, FrameArea{1, 1, 2, 1});
    auto expected = grey_frame();
    const std::size_t red_pixel = (1 * 3 + 1) * 4;
    expected[red_pixel] = 0;
    expected[red_pixel + 1] = 0;
    expected[red_pixel + 2] = 255;
    EXPECT_EQ(frame, expected);
}

}  // namespace
}  // namespace platform
