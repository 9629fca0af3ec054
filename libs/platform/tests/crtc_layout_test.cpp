/*
 * Tests a change of CRTC positions in two halves, neither of which needs an X server.
 * plan_crtc_layout() turns the present CRTCs, the staged corners, the areas to keep and the screen
 * size into a plan, and carry_out() sends that plan to a CrtcLayoutTarget. The target used here
 * records the requests and refuses chosen ones, which makes their order and the way back after a
 * failure visible.
 */
#include "x11/crtc_layout.hpp"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace platform::x11 {
namespace {

constexpr ScreenLimits kLimits{{8, 8}, {8192, 8192}};
// The values are the id, the corner and the size. The two CRTCs stand side by side, 1920 + 1920
// wide, and so fill a screen of 3840x1080.
constexpr CrtcNow kLeft{1, 0, 0, 1920, 1080};
constexpr CrtcNow kRight{2, 1920, 0, 1920, 1080};

TEST(CrtcLayout, PlansTheMovesAndTheScreenSizes) {
    struct Case {
        const char* what;
        std::vector<CrtcNow> crtcs;
        std::map<std::uint32_t, Corner> staged;
        std::vector<ScreenArea> kept;
        ScreenSize screen;
        // Holds both the screen found and the new layout, so no CRTC sticks out while the moves
        // run. Going from 2920 to 1920 wide it stays 2920, and only the final size shrinks.
        ScreenSize grown;
        ScreenSize final_size;
        // Lists, with old and new corner, the CRTCs whose corner differs once the layout is
        // shifted.
        std::vector<CrtcMove> moves;
    };
    // Only negative corners shift the layout: -1920 and 0 become 0 and 1920, while a corner at
    // 1000 stays and needs 1000 + 1920 = 2920 pixels. A kept area counts up to the screen's
    // present edge, so one reaching 3840 on a screen 3000 wide adds just 3000. An unchanged extent
    // leaves the screen size alone, and a needed size of 5x5 is raised to the minimum of 8x8.
    const Case cases[] = {
        {"where it is: nothing changes",
         {kLeft},
         {{1, {0, 0}}},
         {},
         {1920, 1080},
         {1920, 1080},
         {1920, 1080},
         {}},
        {"the screen grows with the extent",
         {kLeft},
         {{1, {1000, 0}}},
         {},
         {1920, 1080},
         {2920, 1080},
         {2920, 1080},
         {{1, {0, 0}, {1000, 0}}}},
        {"the screen shrinks with the extent",
         {{1, 1000, 0, 1920, 1080}},
         {{1, {0, 0}}},
         {},
         {2920, 1080},
         {2920, 1080},
         {1920, 1080},
         {{1, {1000, 0}, {0, 0}}}},
        {"negative corners shift the layout to 0",
         {kLeft, kRight},
         {{1, {-1920, 0}}, {2, {0, 0}}},
         {},
         {3840, 1080},
         {3840, 1080},
         {3840, 1080},
         {}},
        {"a swap keeps the extent",
         {kLeft, kRight},
         {{1, {1920, 0}}, {2, {0, 0}}},
         {},
         {3840, 1080},
         {3840, 1080},
         {3840, 1080},
         {{1, {0, 0}, {1920, 0}}, {2, {1920, 0}, {0, 0}}}},
        {"the same extent keeps a larger screen",
         {kLeft},
         {{1, {-700, 0}}},
         {},
         {3840, 1080},
         {3840, 1080},
         {3840, 1080},
         {}},
        {"a monitor without an output stays on the screen",
         {kLeft},
         {{1, {0, 1080}}},
         {{1920, 0, 1920, 1080}},
         {3840, 1080},
         {3840, 2160},
         {3840, 2160},
         {{1, {0, 0}, {0, 1080}}}},
        {"as far as the screen held it",
         {kLeft},
         {{1, {500, 0}}},
         {{1920, 0, 1920, 1080}},
         {3000, 1080},
         {3000, 1080},
         {3000, 1080},
         {{1, {0, 0}, {500, 0}}}},
        {"never below the smallest screen",
         {{1, 0, 0, 4, 4}},
         {{1, {1, 1}}},
         {},
         {8, 8},
         {8, 8},
         {8, 8},
         {{1, {0, 0}, {1, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = plan_crtc_layout(c.crtcs, c.staged, c.kept, c.screen, kLimits);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        // The plan starts with the screen as it was found, which carry_out() needs for going back.
        EXPECT_EQ(*plan, (CrtcLayoutPlan{c.screen, c.grown, c.final_size, c.moves}));
    }
}

TEST(CrtcLayout, RefusesLayoutsTheScreenCannotHold) {
    struct Case {
        std::map<std::uint32_t, Corner> staged;
        std::string error;
    };
    // The first layout needs 8000 + 1920 = 9920 pixels, over the 8192 allowed. In the second, the
    // shift by 32768 puts CRTC 1 at 32768, one more than a signed 16-bit position can hold. The
    // third names an id that is not among the CRTCs.
    const Case cases[] = {
        {{{1, {8000, 0}}}, "the layout needs 9920x1080 pixels, the screen allows 8192x8192"},
        {{{1, {0, 0}}, {2, {-32768, 0}}}, "the layout does not fit the X screen's range"},
        {{{3, {0, 0}}}, "a staged CRTC is gone or disabled"},
    };
    const CrtcNow crtcs[] = {kLeft, kRight};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto plan = plan_crtc_layout(crtcs, c.staged, {}, {3840, 1080}, kLimits);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().message, c.error);
    }
}

// Records the requests and refuses those numbered in `refused` (from 0).
class RecordingTarget final : public CrtcLayoutTarget {
  public:
    explicit RecordingTarget(std::set<std::size_t> refused) : refused_(std::move(refused)) {}

    bool set_screen_size(ScreenSize size) override {
        return record(fmt::format("screen {}x{}", size.width, size.height));
    }
    bool set_crtc_position(std::uint32_t crtc, Corner corner) override {
        return record(fmt::format("crtc {} {},{}", crtc, corner.x, corner.y));
    }

    std::vector<std::string> requests;

  private:
    bool record(std::string request) {
        // The count before the push is this request's number, so the lookup has to come first.
        // Refused requests are recorded and numbered as well, and so are those that undo earlier
        // ones.
        const bool refused = refused_.contains(requests.size());
        requests.push_back((refused ? "refused " : "") + std::move(request));
        return !refused;
    }
    std::set<std::size_t> refused_;
};

TEST(CrtcLayout, ARefusedRequestPutsBackTheConfigurationFound) {
    // Two CRTCs swap places on a screen that grows for the move, then shrinks.
    const CrtcLayoutPlan plan{
        {3840, 1080}, {4000, 1080}, {3000, 1080}, {{1, {0, 0}, {1920, 0}}, {2, {1920, 0}, {0, 0}}}};
    struct Case {
        std::set<std::size_t> refused;
        std::vector<std::string> requests;
        std::string error;  // empty: done
    };
    // After a refusal the moves already made are undone in reverse order, and the screen size goes
    // back last, when the CRTCs are where they were. A refusal of request 0 leaves nothing to
    // undo. In the last case request 2 starts the way back and request 4, the screen's return to
    // 3840x1080, is refused too, so the error mentions both.
    const Case cases[] = {
        {{}, {"screen 4000x1080", "crtc 1 1920,0", "crtc 2 0,0", "screen 3000x1080"}, ""},
        {{0}, {"refused screen 4000x1080"}, "the screen refused the size 4000x1080"},
        {{2},
         {"screen 4000x1080", "crtc 1 1920,0", "refused crtc 2 0,0", "crtc 1 0,0",
          "screen 3840x1080"},
         "CRTC 2 refused its new position"},
        {{3},
         {"screen 4000x1080", "crtc 1 1920,0", "crtc 2 0,0", "refused screen 3000x1080",
          "crtc 2 1920,0", "crtc 1 0,0", "screen 3840x1080"},
         "the screen refused the size 3000x1080"},
        {{2, 4},
         {"screen 4000x1080", "crtc 1 1920,0", "refused crtc 2 0,0", "crtc 1 0,0",
          "refused screen 3840x1080"},
         "CRTC 2 refused its new position; the configuration found could not be restored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests.back());
        RecordingTarget target(c.refused);
        const auto done = carry_out(plan, target);
        EXPECT_EQ(target.requests, c.requests);
        if (c.error.empty()) {
            EXPECT_TRUE(done.has_value()) << done.error().message;
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().message, c.error);
        }
    }
}

}  // namespace
}  // namespace platform::x11
