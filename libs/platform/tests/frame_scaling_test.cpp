/*
 * Checks the two halves of shrinking a captured picture: choosing the output size under a height
 * limit, and resampling the pixels to that size. The scaler is built for one pair of sizes and can
 * then be used on many pictures. It can also redo only the output rows that a change in the source
 * reaches, which must match a full pass byte for byte.
 */
#include "capture/frame_scaling.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen_capture.hpp"

namespace platform {
namespace {

TEST(CaptureOutputSize, KeepsTheDisplaySizeUnlessTallerThanTheLimit) {
    // The width shrinks in proportion to the height: 1920 * 1080 / 1200 = 1728, and 1080 * 720 /
    // 1920 = 405. For 1 x 4000 the proportion falls below one pixel, so the width is held at 1.
    const struct {
        std::uint32_t width, height;
        std::optional<std::uint32_t> limit;
        FrameSize expected;
    } cases[] = {
        {1920, 1080, std::nullopt, {1920, 1080}},
        {1920, 1080, 1080, {1920, 1080}},
        {1920, 1080, 2160, {1920, 1080}},  // never scaled up
        {3840, 2160, 1080, {1920, 1080}},
        {2560, 1440, 1080, {1920, 1080}},
        {1920, 1200, 1080, {1728, 1080}},
        {1080, 1920, 720, {405, 720}},     // portrait
        {1, 4000, 480, {1, 480}},          // never narrower than a pixel
        {0, 0, 480, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(capture_output_size(c.width, c.height, c.limit), c.expected);
    }
}

// Each value fills all four bytes of a pixel, so the tables need only one number per pixel.
std::vector<std::uint8_t> pixels(std::initializer_list<std::uint8_t> values) {
    std::vector<std::uint8_t> result;
    for (const auto v : values) {
        result.insert(result.end(), {v, v, v, v});
    }
    return result;
}

TEST(BilinearScaler, HalvingAveragesEachPairAndSameSizeCopies) {
    // Halving 0, 100, 200, 250 gives (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225. The 2 x 2 case
    // averages all four pixels: 400 / 4 = 100.
    const struct {
        std::uint32_t from_w, from_h, to_w, to_h;
        std::vector<std::uint8_t> from, expected;
    } cases[] = {
        {4, 1, 2, 1, pixels({0, 100, 200, 250}), pixels({50, 225})},
        {1, 4, 1, 2, pixels({0, 100, 200, 250}), pixels({50, 225})},
        {2, 2, 1, 1, pixels({0, 100, 100, 200}), pixels({100})},
        {3, 1, 3, 1, pixels({7, 8, 9}), pixels({7, 8, 9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_w << "x" << c.from_h << " to " << c.to_w << "x"
                                        << c.to_h);
        std::vector<std::uint8_t> out(c.expected.size());
        BilinearScaler(c.from_w, c.from_h, c.to_w, c.to_h).scale(c.from, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(BilinearScaler, KeepsTheBytesOfAPixelApart) {
    // Two equal pixels with four different bytes: averaging them changes nothing unless bytes of
    // different channels get mixed.
    const std::vector<std::uint8_t> from{10, 20, 30, 40, 10, 20, 30, 40};
    std::vector<std::uint8_t> out(4);
    BilinearScaler(2, 1, 1, 1).scale(from, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 20, 30, 40}));
}


TEST(BilinearScaler, ScalingTheRowsAChangeReachesGivesTheWholeScaledPicture) {
    // 64 x 60 to 24 x 22: taps that straddle source rows unevenly.
    const BilinearScaler scaler(64, 60, 24, 22);
    std::vector<std::uint8_t> before(64 * 60 * 4);
    for (std::size_t i = 0; i < before.size(); ++i) {
        before[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Each pair is a first row and a count: the top edge, the bottom edge, two places inside, and
    // the whole picture.
    const FrameRows changes[] = {{0, 1}, {59, 1}, {10, 3}, {31, 1}, {0, 60}};
    for (const FrameRows change : changes) {
        SCOPED_TRACE(testing::Message() << change.first << "+" << change.count);
        std::vector<std::uint8_t> out(24 * 22 * 4);
        scaler.scale(before, out);
        std::vector<std::uint8_t> after = before;
        for (std::size_t i = std::size_t{change.first} * 64 * 4;
             i < std::size_t{change.first + change.count} * 64 * 4; ++i) {
            // The XOR alters every byte of the changed rows.
            after[i] = static_cast<std::uint8_t>(after[i] ^ 0x5A);
        }
        // The output still holds the scaled picture from before the change. Only the rows the
        // change reaches are redone, so a row missing from rows_from would stay stale.
        scaler.scale(after, out, scaler.rows_from(change));
        std::vector<std::uint8_t> whole(24 * 22 * 4);
        scaler.scale(after, whole);
        EXPECT_EQ(out, whole);
    }
    // No changed source rows means no output rows to redo.
    EXPECT_EQ(scaler.rows_from({}), (FrameRows{}));
}

}  // namespace
}  // namespace platform
