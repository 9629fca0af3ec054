#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace platform {

/// Time as the drivers, the fusion and the services see it, behind a seam so
/// that tests move it by hand. The system time is wall-clock time since
/// 1970-01-01 UTC (0 for a clock set before 1970); the monotonic time only
/// ever moves forward.
class Clock {
  public:
    virtual ~Clock() = default;
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    [[nodiscard]] virtual std::uint64_t system_time_us() = 0;
    [[nodiscard]] virtual std::uint64_t system_time_ms() = 0;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
    virtual void sleep_for(std::chrono::microseconds duration) = 0;
};

/// The system's clocks.
[[nodiscard]] std::unique_ptr<Clock> make_system_clock();

}  // namespace platform
