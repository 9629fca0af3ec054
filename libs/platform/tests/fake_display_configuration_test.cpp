/*
 * Drives a scripted display configuration through its two-step change: positions are staged per
 * display, then one apply commits or drops them together. The tests read modes back after these
 * steps to show that staging alone moves nothing. A failed apply or a discard leaves nothing
 * behind for a later apply to pick up.
 */
#include "platform/fake/fake_display_configuration.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using fake::FakeDisplay;
using fake::FakeDisplayConfiguration;

std::vector<FakeDisplay> two_displays() {
    return {FakeDisplay{{"D1", "GPU", true}, DisplayMode{0, 0, 1920, 1080}},
            FakeDisplay{{"D2", "GPU", true}, DisplayMode{1920, 0, 1920, 1080}}};
}

TEST(FakeDisplayConfiguration, StagedPositionsMoveOnlyWhenApplySucceeds) {
    FakeDisplayConfiguration config(two_displays());
    ASSERT_EQ(config.stage_position("D2", -1920, 0), DisplayChangeResult::Successful);
    // Staging leaves the current mode alone, so D2 keeps its old x until apply.
    EXPECT_EQ(config.mode("D2")->x, 1920);
    ASSERT_EQ(config.apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(config.mode("D2"), (DisplayMode{-1920, 0, 1920, 1080}));

    // The scripted result concerns apply alone, so staging D1 below still succeeds.
    config.set_apply_result(DisplayChangeResult::Failed);
    ASSERT_EQ(config.stage_position("D1", 5, 5), DisplayChangeResult::Successful);
    EXPECT_EQ(config.apply(), DisplayChangeResult::Failed);
    EXPECT_EQ(config.mode("D1")->x, 0);

    // A failed apply drops what it staged: a later apply brings none of it.
    config.set_apply_result(DisplayChangeResult::Successful);
    EXPECT_EQ(config.apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(config.mode("D1")->x, 0);
}

TEST(FakeDisplayConfiguration, DiscardedPositionsAreNeverApplied) {
    FakeDisplayConfiguration config(two_displays());
    ASSERT_EQ(config.stage_position("D1", 7, 8), DisplayChangeResult::Successful);
    config.discard_staged();
    EXPECT_EQ(config.apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(config.mode("D1")->x, 0);
    // The log keeps call order, and apply is logged even when nothing is staged.
    EXPECT_EQ(config.calls(), (std::vector<std::string>{"stage D1 (7, 8)", "discard", "apply"}));
}

TEST(FakeDisplayConfiguration, ScriptedFailuresStageNothing) {
    auto displays = two_displays();
    displays[0].stage_result = DisplayChangeResult::BadMode;
    displays[1].mode = std::nullopt;
    FakeDisplayConfiguration config(displays);
    EXPECT_EQ(config.stage_position("D1", 1, 1), DisplayChangeResult::BadMode);
    EXPECT_FALSE(config.current_mode("D2").has_value());
    // An unknown name answers BadParam, which keeps it apart from the BadMode scripted for D1.
    EXPECT_EQ(config.stage_position("missing", 1, 1), DisplayChangeResult::BadParam);
    EXPECT_EQ(config.apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(config.mode("D1")->x, 0);
}

}  // namespace
}  // namespace platform
