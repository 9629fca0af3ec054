#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

enum class TimerMode : std::uint8_t { Once, Repeating };

/// A timer advanced by the caller (usually by Time::delta each frame).
class Timer {
  public:
    Timer() = default;
    Timer(std::chrono::nanoseconds duration, TimerMode mode) : duration_(duration), mode_(mode) {}
    static Timer from_seconds(double seconds, TimerMode mode);

    /// Advances the timer; true when it finished during this advance. A
    /// repeating timer reports that once per advance, however many periods
    /// the advance covered (times_finished_this_tick tells how many).
    bool tick(std::chrono::nanoseconds delta);

    bool just_finished() const { return times_finished_this_tick_ > 0; }
    /// A once timer stays finished; a repeating one only on the advance
    /// that completed a period.
    bool finished() const { return mode_ == TimerMode::Once ? finished_ : just_finished(); }
    std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }
    std::chrono::nanoseconds elapsed() const { return elapsed_; }
    std::chrono::nanoseconds duration() const { return duration_; }
    TimerMode mode() const { return mode_; }
    void reset();

  private:
    std::chrono::nanoseconds duration_{0};
    std::chrono::nanoseconds elapsed_{0};
    TimerMode mode_ = TimerMode::Once;
    bool finished_ = false;
    std::uint32_t times_finished_this_tick_ = 0;
};

}  // namespace engine
