/*
 * Plays a script of frames, unchanged reads and errors through the same path a real capture takes:
 * open the facility, open a capturer, read frames. The script object outlives these steps and
 * counts reads, lent buffers and closed capturers. A frame holds its buffer until it is dropped,
 * which is what limits how many can be held at once.
 */
#include "platform/fake/fake_screen_capture.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

using fake::FakeFrame;
using fake::FakeScreenCapture;
using fake::FakeUnchanged;

TEST(FakeScreenCapture, PlaysItsStepsInOrderThenFindsNothingChanged) {
    FakeScreenCapture script;
    script.set_targets({{7, "LEFT", 0, 0, 2, 1}});
    script.push(FakeFrame{PixelKind::Rgba, 1, 1, {1, 2, 3, 4}});
    script.push(FakeUnchanged{});
    script.push(CaptureError{CaptureError::Kind::TargetGone, "gone"});

    auto facility = script.open();
    ASSERT_EQ(facility->targets()->size(), 1u);
    auto capturer = facility->open_capturer({7, true, 720u});
    ASSERT_TRUE(capturer.has_value());
    EXPECT_EQ(script.opened(), (std::vector<CaptureOptions>{{7, true, 720u}}));

    // The outer level carries an error and the inner one is empty when nothing changed, so both
    // are checked before the frame is used.
    auto first = (*capturer)->next_frame();
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ((*first)->kind(), PixelKind::Rgba);
    EXPECT_EQ(std::vector<std::uint8_t>((*first)->bytes().begin(), (*first)->bytes().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(script.buffers_lent(), 1u);
    // Dropping the frame is what gives its buffer back.
    first = std::nullopt;
    EXPECT_EQ(script.buffers_lent(), 0u);

    EXPECT_EQ((*capturer)->next_frame(), std::nullopt);
    EXPECT_EQ((*capturer)->next_frame().error().kind, CaptureError::Kind::TargetGone);
    EXPECT_EQ((*capturer)->next_frame(), std::nullopt);
    // Three scripted steps and the one read past the end of the script make four.
    EXPECT_EQ(script.reads(), 4u);

    capturer->reset();
    EXPECT_EQ(script.closed(), 1u);
}

TEST(FakeScreenCapture, RunsOutOfBuffersWhenThreeFramesAreHeld) {
    FakeScreenCapture script;
    for (int i = 0; i < 4; ++i) {
        script.push(FakeFrame{PixelKind::Bgrx, 1, 1, {0, 0, 0, 0}});
    }
    auto facility = script.open();
    auto capturer = std::move(*facility->open_capturer({}));
    std::vector<CapturedFrame> held;
    for (int i = 0; i < 3; ++i) {
        // Moving each frame out keeps its buffer lent, so the fourth read finds none free.
        held.push_back(std::move(**capturer->next_frame()));
    }
    const auto fourth = capturer->next_frame();
    ASSERT_FALSE(fourth.has_value());
    EXPECT_FALSE(fourth.error().ends_capture());
}

}  // namespace
}  // namespace platform
