#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.hpp"

namespace platform::fake {

/// A manual clock. Time moves only by `advance`, `set_system_time_us` and
/// `sleep_for` (which records the request and advances both clocks at once).
/// Thread-safe.
class FakeClock final : public Clock {
  public:
    /// Starts at `system_time_us` microseconds after 1970.
    explicit FakeClock(std::uint64_t system_time_us = 1'700'000'000'000'000);

    std::uint64_t system_time_us() override;
    std::uint64_t system_time_ms() override;
    std::chrono::steady_clock::time_point monotonic_now() override;
    void sleep_for(std::chrono::microseconds duration) override;

    /// Moves both clocks forward.
    void advance(std::chrono::microseconds duration);
    /// Sets the wall clock alone, possibly backwards (as an NTP step does).
    void set_system_time_us(std::uint64_t system_time_us);
    [[nodiscard]] std::vector<std::chrono::microseconds> sleeps() const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t system_us_;
    std::chrono::steady_clock::duration monotonic_{};
    std::vector<std::chrono::microseconds> sleeps_;
};

}  // namespace platform::fake
