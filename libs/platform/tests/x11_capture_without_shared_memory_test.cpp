// Runs on an X server in an IPC namespace of its own (tools/xvfb-monitors
// --own-ipc, LEFT 1920x1080+0+0 and RIGHT 1920x1080+1920+0): the server
// cannot attach our shared memory, as over a network, so the capture reads
// its pictures out of plain get-image replies.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11/screen_capture.hpp"
#include "x11_capture_support.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

std::uint32_t target_id(ScreenCapture& capture, const std::string& title) {
    const auto targets = capture.targets().value();
    for (const auto& t : targets) {
        if (t.title == title) {
            return t.id;
        }
    }
    ADD_FAILURE() << "no target " << title;
    return 0;
}

TEST(X11CaptureWithoutSharedMemory, SaysOnceThatItFallsBackAndThenReadsEveryChange) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "needs an X display: run under tools/xvfb-monitors --own-ipc";
    Painter painter;
    ASSERT_TRUE(painter.connected());
    auto capture = x11::open_screen_capture();
    ASSERT_TRUE(capture.has_value()) << capture.error().message;

    struct Case {
        const char* name;
        std::optional<std::uint32_t> max_height;
        std::uint32_t shrink;
    };
    const Case cases[] = {
        {"native size", std::nullopt, 1},
        {"scaled", 540u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        painter.fill(0, 0, 1920, 1080, 0x102030);
        auto capturer = (*capture)->open_capturer({target_id(**capture, "LEFT"), true, c.max_height});
        ASSERT_TRUE(capturer.has_value()) << capturer.error().message;

        const auto refused = (*capturer)->next_frame();
        ASSERT_FALSE(refused.has_value()) << "the server took a segment of another namespace";
        EXPECT_EQ(refused.error().kind, CaptureError::Kind::ReadFailed);
        EXPECT_FALSE(refused.error().ends_capture());
        EXPECT_EQ(refused.error().message, "the X server cannot attach shared memory");
        EXPECT_NE(refused.error().fallback, "");

        auto first = (*capturer)->next_frame();
        ASSERT_TRUE(first.has_value()) << first.error().message;
        ASSERT_TRUE(first->has_value()) << "the first picture after the fallback";
        const std::uint32_t x = 220 / c.shrink;
        const std::uint32_t y = 420 / c.shrink;
        EXPECT_EQ(((*first)->width()), 1920 / c.shrink);
        EXPECT_EQ(((*first)->height()), 1080 / c.shrink);
        EXPECT_EQ(pixel_at(**first, x, y), (Pixel{0x30, 0x20, 0x10}));

        // Each paint is read; a failure that lasts is never said again.
        for (const std::uint32_t colour : {0x00FF00u, 0x0000FFu, 0xFF0000u}) {
            painter.fill(200, 400, 40, 40, colour);
            std::optional<CapturedFrame> changed;
            for (int i = 0; i < 200 && !changed; ++i) {
                auto frame = (*capturer)->next_frame();
                ASSERT_TRUE(frame.has_value()) << frame.error().message;
                changed = std::move(*frame);
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_TRUE(changed.has_value()) << "no frame after a paint";
            EXPECT_EQ(pixel_at(*changed, x, y),
                      (Pixel{std::uint8_t(colour), std::uint8_t(colour >> 8),
                             std::uint8_t(colour >> 16)}));
        }
    }
}

}  // namespace
}  // namespace platform
