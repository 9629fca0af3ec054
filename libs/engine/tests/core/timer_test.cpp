/*
 * Checks the timer's arithmetic: when a tick reports a finish, how many periods it covered and how
 * much time is left over, for repeating and one-time timers.
 */
#include "engine/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Timer, FinishesOncePerAdvanceWhateverItCovers) {
    struct Case {
        const char* name;
        engine::TimerMode mode;
        // The timer is ticked by these in turn; fired and periods hold the expected result of each
        // tick.
        std::vector<std::chrono::nanoseconds> ticks;
        std::vector<bool> fired;
        std::vector<std::uint32_t> periods;
        std::chrono::nanoseconds elapsed_after;
    };
    // With a period of 2s, a 7s tick finishes three periods and leaves 1s, so the next 1s finishes
    // a fourth. A Once timer stops at its duration: 1s + 1.5s gives 2s, and no later tick fires.
    const Case cases[] = {
        {"repeating, exact periods",
         engine::TimerMode::Repeating,
         {2s, 1s, 1s},
         {true, false, true},
         {1, 0, 1},
         0s},
        {"repeating, one tick over three periods",
         engine::TimerMode::Repeating,
         {7s, 1s},
         {true, true},
         {3, 1},
         0s},
        {"repeating, short ticks add up",
         engine::TimerMode::Repeating,
         {1500ms, 1500ms},
         {false, true},
         {0, 1},
         1s},
        {"once finishes and stays finished",
         engine::TimerMode::Once,
         {1s, 1500ms, 1s},
         {false, true, false},
         {0, 1, 0},
         2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Timer timer(2s, c.mode);
        std::vector<bool> fired;
        std::vector<std::uint32_t> periods;
        for (auto t : c.ticks) {
            fired.push_back(timer.tick(t));
            periods.push_back(timer.times_finished_this_tick());
        }
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(periods, c.periods);
        EXPECT_EQ(timer.elapsed(), c.elapsed_after);
    }
}

TEST(Timer, OnceTimerReportsFinishedUntilReset) {
    engine::Timer timer = engine::Timer::from_seconds(2.0, engine::TimerMode::Once);
    timer.tick(3s);
    // An empty tick is still a tick: it clears just_finished, while finished holds until the
    // reset.
    timer.tick(0s);
    EXPECT_TRUE(timer.finished());
    EXPECT_FALSE(timer.just_finished());
    timer.reset();
    EXPECT_FALSE(timer.finished());
    EXPECT_EQ(timer.duration(), 2s);
}

}  // namespace
