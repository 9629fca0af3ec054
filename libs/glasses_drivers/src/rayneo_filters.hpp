#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "glasses_drivers/glasses_event.hpp"

namespace glasses_drivers {

/// A first-in first-out window of at most five vectors that counts every
/// vector ever pushed into it.
class VectorWindow {
  public:
    static constexpr std::size_t kCapacity = 5;

    /// Drops the oldest vector when the window is full.
    void push(const Vec3& v);
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::uint64_t pushes() const { return pushes_; }
    /// sum × (1 / size), component by component; the window must not be empty.
    [[nodiscard]] Vec3 mean() const;
    /// For each axis, the element at index size / 2 of the sorted values.
    [[nodiscard]] Vec3 median() const;

  private:
    /// Oldest first.
    template <typename F>
    void for_each(F&& f) const;

    std::array<Vec3, kCapacity> items_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    std::uint64_t pushes_ = 0;
};

/// First-order low-pass on the gyroscope, time constant 1 / (2π · 1 Hz).
/// Samples closer than 1 ms or further than 1 s apart leave the state as it
/// was, so a stalled stream cannot make it jump.
class GyroLowPass {
  public:
    static constexpr float kTimeConstant = 0.15915494F;

    /// The state after `sample`, taken at `timestamp_us`.
    Vec3 filter(const Vec3& sample, std::uint64_t timestamp_us);

  private:
    std::uint64_t last_timestamp_ = 0;
    Vec3 state_{};
    bool initialised_ = false;
};

/// The accelerometer's smoothing: while the head is still (ten samples in a
/// row each within 0.5 of the one before), medians of the last five still
/// samples feed a five-sample moving average; otherwise raw samples do.
class AccelerometerFilter {
  public:
    static constexpr float kStillnessThreshold = 0.5F;
    static constexpr std::uint64_t kStillSamples = 10;

    Vec3 filter(const Vec3& sample);

  private:
    VectorWindow average_;
    VectorWindow median_;
    std::uint64_t still_count_ = 0;
    Vec3 previous_{};
};

}  // namespace glasses_drivers
