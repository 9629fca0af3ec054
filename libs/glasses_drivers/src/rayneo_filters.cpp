/*
 * Smooths the accelerometer and gyroscope vectors of a sensor stream. VectorWindow is a
 * five-element ring that supplies means and medians; AccelerometerFilter chains two of them, one
 * for medians of still samples and one for the moving average. GyroLowPass instead blends each
 * sample into a running state, weighted by the time since the last one. Both filters depend on
 * earlier calls, so each stream needs its own instance.
 */
#include "rayneo_filters.hpp"

#include <algorithm>
#include <cmath>

namespace glasses_drivers {

// Visits the ring from the oldest entry on, wrapping at the end: with first_ = 3 and a full window
// the order is 3, 4, 0, 1, 2.
template <typename F>
void VectorWindow::for_each(F&& f) const {
    for (std::size_t i = 0; i < size_; ++i) {
        f(items_[(first_ + i) % kCapacity]);
    }
}

void VectorWindow::push(const Vec3& v) {
    // In a full ring the oldest slot is also the next one to write, so it is overwritten and
    // first_ moves on to the new oldest.
    if (size_ == kCapacity) {
        items_[first_] = v;
        first_ = (first_ + 1) % kCapacity;
    } else {
        items_[(first_ + size_) % kCapacity] = v;
        ++size_;
    }
    ++pushes_;
}

Vec3 VectorWindow::mean() const {
    Vec3 sum;
    for_each([&](const Vec3& v) {
        sum.x += v.x;
        sum.y += v.y;
        sum.z += v.z;
    });
    const float scale = 1.0F / static_cast<float>(size_);
    return Vec3{sum.x * scale, sum.y * scale, sum.z * scale};
}

// Each axis is sorted by itself, so the result may combine components of different samples. Copies
// are sorted, which leaves the window's age order intact.
Vec3 VectorWindow::median() const {
    std::array<float, kCapacity> xs{};
    std::array<float, kCapacity> ys{};
    std::array<float, kCapacity> zs{};
    std::size_t n = 0;
    for_each([&](const Vec3& v) {
        xs[n] = v.x;
        ys[n] = v.y;
        zs[n] = v.z;
        ++n;
    });
    // Only still samples get here, and a non-finite sample is never still,
    // so the values always compare in a strict weak order.
    const auto middle = [n](std::array<float, kCapacity>& values) {
        std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
        return values[n / 2];
    };
    return Vec3{middle(xs), middle(ys), middle(zs)};
}

Vec3 GyroLowPass::filter(const Vec3& sample, std::uint64_t timestamp_us) {
    // The first sample has no interval to measure, so it becomes the state unchanged.
    if (!initialised_) {
        state_ = sample;
        initialised_ = true;
    } else if (timestamp_us > last_timestamp_) {
        const float dt = static_cast<float>(timestamp_us - last_timestamp_) * 0.000001F;
        if (dt > 0.001F && dt <= 1.0F) {
            // The longer the gap, the more the new sample weighs: 10 ms gives 0.01 / 0.16915, or
            // about 0.059.
            const float alpha = dt / (kTimeConstant + dt);
            state_.x = (1.0F - alpha) * state_.x + alpha * sample.x;
            state_.y = (1.0F - alpha) * state_.y + alpha * sample.y;
            state_.z = (1.0F - alpha) * state_.z + alpha * sample.z;
        }
    }
    // Updated even when the sample was left out or time went backwards, so the next interval is
    // measured from the latest call.
    last_timestamp_ = timestamp_us;
    return state_;
}

Vec3 AccelerometerFilter::filter(const Vec3& sample) {
    const float dx = sample.x - previous_.x;
    const float dy = sample.y - previous_.y;
    const float dz = sample.z - previous_.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A NaN distance is not "still" either.
    still_count_ = distance < kStillnessThreshold ? still_count_ + 1 : 0;

    // Tracks whether the median was used, so that exactly one vector enters the average on each
    // call.
    bool fed = false;
    if (still_count_ >= kStillSamples) {
        median_.push(sample);
        // Until the median window has had five pushes, the raw sample still
        // feeds the average.
        if (median_.pushes() >= VectorWindow::kCapacity) {
            // In the first still stretch, the tenth still sample is the first to enter the median
            // window, so the fourteenth in a row is the first to feed a median.
            average_.push(median_.median());
            fed = true;
        }
    }
    if (!fed) {
        average_.push(sample);
    }
    previous_ = sample;

    // One vector is added per call, so the first four calls return the raw sample and the fifth
    // returns the first mean.
    if (average_.pushes() < VectorWindow::kCapacity) {
        return sample;
    }
    return average_.mean();
}

}  // namespace glasses_drivers
