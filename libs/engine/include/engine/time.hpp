#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

/// Frame time (a resource). The first frame's delta is 0 under the real
/// clock; under a manual clock every frame advances by the manual step.
class Time {
  public:
    std::chrono::nanoseconds delta() const { return delta_; }
    float delta_secs() const { return std::chrono::duration<float>(delta_).count(); }
    std::chrono::nanoseconds elapsed() const { return elapsed_; }
    double elapsed_secs() const { return std::chrono::duration<double>(elapsed_).count(); }

    void advance(std::chrono::nanoseconds delta) {
        delta_ = delta;
        elapsed_ += delta;
    }

  private:
    std::chrono::nanoseconds delta_{0};
    std::chrono::nanoseconds elapsed_{0};
};

inline constexpr std::uint32_t kMaxFixedStepsPerFrame = 4;

/// The fixed-step clock (a resource). Frame time accumulates; each whole
/// timestep runs one fixed step, at most kMaxFixedStepsPerFrame per frame,
/// and whole steps beyond that are dropped so a stalled frame does not make
/// the next ones catch up.
struct FixedTime {
    std::chrono::nanoseconds timestep{15'625'000};  // 64 Hz
    std::chrono::nanoseconds accumulated{0};
    std::uint32_t steps_this_frame = 0;
    std::uint64_t steps_total = 0;

    float delta_secs() const { return std::chrono::duration<float>(timestep).count(); }
};

}  // namespace engine
