/*
 * Counts time towards a duration, once or repeatedly, and reports how many periods ended in the
 * latest tick. That count is cleared at the start of each tick, so it describes one tick only.
 */
#include "engine/timer.hpp"

namespace engine {

Timer Timer::from_seconds(double seconds, TimerMode mode) {
    return Timer(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::duration<double>(seconds)),
                 mode);
}

bool Timer::tick(std::chrono::nanoseconds delta) {
    times_finished_this_tick_ = 0;
    if (mode_ == TimerMode::Once) {
        if (finished_) {
            return false;
        }
        elapsed_ += delta;
        if (elapsed_ >= duration_) {
            // Time past the end is discarded, and later ticks change nothing until a reset.
            elapsed_ = duration_;
            finished_ = true;
            times_finished_this_tick_ = 1;
        }
        return just_finished();
    }
    elapsed_ += delta;
    if (duration_.count() <= 0) {
        // A zero period completes on every advance.
        elapsed_ = std::chrono::nanoseconds{0};
        times_finished_this_tick_ = 1;
        return true;
    }
    if (elapsed_ >= duration_) {
        // One long tick can end several periods: 25 ms elapsed at a 10 ms period counts 2 and
        // keeps 5 ms.
        times_finished_this_tick_ = static_cast<std::uint32_t>(elapsed_ / duration_);
        elapsed_ %= duration_;
    }
    return just_finished();
}

void Timer::reset() {
    elapsed_ = std::chrono::nanoseconds{0};
    finished_ = false;
    times_finished_this_tick_ = 0;
}

}  // namespace engine
