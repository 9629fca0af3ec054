/*
 * Implements Clock on the standard library's clocks and thread sleep. The class is local to this
 * unit, so callers obtain it through make_system_clock and see only the interface.
 */
#include <chrono>
#include <thread>

#include "platform/clock.hpp"

namespace platform {
namespace {

class SystemClock final : public Clock {
  public:
    std::uint64_t system_time_us() override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
        // A wall clock set before the epoch counts negative, which the cast would turn into a huge
        // time.
        return us < 0 ? 0 : static_cast<std::uint64_t>(us);
    }

    std::uint64_t system_time_ms() override {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    }

    // Unaffected by changes to the wall clock, so differences between two readings stay
    // meaningful.
    std::chrono::steady_clock::time_point monotonic_now() override {
        return std::chrono::steady_clock::now();
    }

    void sleep_for(std::chrono::microseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() {
    return std::make_unique<SystemClock>();
}

}  // namespace platform
