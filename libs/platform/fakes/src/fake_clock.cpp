/*
 * Keeps a wall-clock count in microseconds and a separate monotonic duration behind one mutex.
 * Sleeping goes through advance, which moves both by the same amount, while setting the system
 * time changes the wall count alone.
 */
#include "platform/fake/fake_clock.hpp"

namespace platform::fake {

FakeClock::FakeClock(std::uint64_t system_time_us) : system_us_(system_time_us) {}

std::uint64_t FakeClock::system_time_us() {
    const std::lock_guard lock(mutex_);
    return system_us_;
}

std::uint64_t FakeClock::system_time_ms() {
    const std::lock_guard lock(mutex_);
    return system_us_ / 1000;
}

std::chrono::steady_clock::time_point FakeClock::monotonic_now() {
    const std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(monotonic_);
}

void FakeClock::sleep_for(std::chrono::microseconds duration) {
    {
        const std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
    }
    // Called after the block above has released the lock, since advance takes the same
    // non-recursive mutex.
    advance(duration);
}

void FakeClock::advance(std::chrono::microseconds duration) {
    // Zero and negative durations move neither clock, though sleep_for has already recorded them.
    if (duration.count() <= 0) {
        return;
    }
    const std::lock_guard lock(mutex_);
    system_us_ += static_cast<std::uint64_t>(duration.count());
    monotonic_ += duration;
}

void FakeClock::set_system_time_us(std::uint64_t system_time_us) {
    const std::lock_guard lock(mutex_);
    system_us_ = system_time_us;
}

std::vector<std::chrono::microseconds> FakeClock::sleeps() const {
    const std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace platform::fake
