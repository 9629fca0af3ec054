/*
 * Keeps the head orientation up to date from glasses events and averages samples into biases
 * during a calibration. Raw gyroscope samples turn the current orientation by a small step, while
 * ready orientations and Euler angles replace it; both paths send UpdateImu. Calibration has no
 * timer: arriving samples drive the progress and the completion check. Completion writes the means
 * into the store's record, which the gyroscope step reads, so new biases apply from the next
 * sample on.
 */
#include "ar_bridge/fusion_data.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"

namespace ar_bridge {
namespace {

using glasses_drivers::Vec3;

// One overload per bias type lets update_bias check either kind of mean.
bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Component-wise means, summed oldest to newest.
Vec3 mean(const FusionData::VecRing& ring) {
    Vec3 sum{};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        sum.x += ring[i].x;
        sum.y += ring[i].y;
        sum.z += ring[i].z;
    }
    // An empty ring would divide zero by zero and give NaN; update_bias checks the count before it
    // calls this.
    const auto n = static_cast<float>(ring.size());
    return {sum.x / n, sum.y / n, sum.z / n};
}

Quat mean(const FusionData::QuatRing& ring) {
    // The zeros are spelled out because a default Quat has w = 1, which would add 0.02 to the mean
    // w of 50 samples.
    Quat sum{0.0F, 0.0F, 0.0F, 0.0F};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        sum.x += ring[i].x;
        sum.y += ring[i].y;
        sum.z += ring[i].z;
        sum.w += ring[i].w;
    }
    const auto n = static_cast<float>(ring.size());
    return {sum.x / n, sum.y / n, sum.z / n, sum.w / n};
}

// A bias takes the mean of its samples when there are enough of them. A
// single non-finite sample would make the bias NaN and freeze the head
// tracking for good, so such a mean keeps the old bias.
template <typename Ring, typename Bias>
void update_bias(const Ring& ring, Bias& bias, std::string_view what) {
    // With 49 samples the bias stays as it was. The rings hold 100, so a longer run is averaged
    // over its newest 100 samples only.
    if (ring.size() < FusionData::kMinCalibrationSamples) {
        return;
    }
    // Held in a local so that the stored bias is not touched until the mean has passed the check.
    const Bias m = mean(ring);
    if (!finite(m)) {
        common_skf::log_warn(kFusionLogTarget,
                             "Calibration {} mean is not finite; keeping the previous bias", what);
        return;
    }
    bias = m;
}

std::string vec_text(const Vec3& v) {
    return fmt::format("[{}, {}, {}]", common_skf::float_text(v.x), common_skf::float_text(v.y),
                       common_skf::float_text(v.z));
}

}  // namespace

FusionData::FusionData(std::string_view glasses_name, channels::Sender<FusionEvent> events,
                       const CalibrationStoreOpener& open_store, platform::Clock& clock)
    : store_(open_store(calibration_record_name(glasses_name))),
      events_(std::move(events)),
      clock_(clock) {}

void FusionData::fusion_update(const glasses_drivers::GlassesEvent& event) {
    if (const auto* s = std::get_if<glasses_drivers::ImuSample>(&event)) {
        imu_step(s->timestamp, s->gyroscope, s->accelerometer, nullptr);
    } else if (const auto* m = std::get_if<glasses_drivers::ImuSampleWithMag>(&event)) {
        imu_step(m->timestamp, m->gyroscope, m->accelerometer, &m->magnetometer);
    } else if (const auto* o = std::get_if<glasses_drivers::Orientation>(&event)) {
        // The glasses' axes map to the scene's: their Y turn becomes our Z,
        // and so on; no bias applies to a ready orientation.
        const EulerYxz e = euler_yxz(Quat{o->x, o->y, o->z, o->w});
        // By argument order, their Z turn becomes our Y, their Y our negated X, and their X our
        // negated Z. A lone Y angle of 0.2 thus gives rotation_x(-0.2).
        set_and_send(quat_from_euler_yxz(e.z, -e.y, -e.x));
        if (calibrating_) {
            quat_samples_.push(orientation_);
            calibration_tick();
        }
    } else if (const auto* a = std::get_if<glasses_drivers::EulerAngles>(&event)) {
        // The three angles are taken as the Y, X and Z turns, in radians, without remapping.
        set_and_send(quat_from_euler_yxz(a->first, a->second, a->third));
    }
}

void FusionData::imu_step(std::uint64_t timestamp, const Vec3& gyro, const Vec3& accel,
                          const Vec3* mag) {
    // The first sample has no predecessor and so no interval; it only sets the time base.
    if (last_sample_us_) {
        const std::uint64_t last = *last_sample_us_;
        // A repeated or earlier timestamp counts as one 100 Hz step.
        const float dt =
            timestamp > last ? static_cast<float>(timestamp - last) / 1'000'000.0F : 0.01F;
        // Timestamps are in microseconds: 10,000 apart gives 0.01 s. After a gap of 0.1 s or more
        // the orientation is held, because one rate cannot stand for the whole gap.
        if (dt > 0.0F && dt < 0.1F) {
            const Vec3& b = store_->data().gyro_bias;
            // Rate times dt is the angle turned, and a quaternion needs half of it. The
            // gyroscope's x is negated, its y turns about our Z and its z about our Y. A corrected
            // y rate of 2 rad/s over 0.01 s gives h2 = 0.01, a turn of 0.02 rad.
            const float h1 = -(gyro.x - b.x) * dt * 0.5F;
            const float h2 = (gyro.y - b.y) * dt * 0.5F;
            const float h3 = (gyro.z - b.z) * dt * 0.5F;
            const Quat a{std::sin(h1), 0.0F, 0.0F, std::cos(h1)};
            const Quat bz{0.0F, 0.0F, std::sin(h2), std::cos(h2)};
            const Quat c{0.0F, std::sin(h3), 0.0F, std::cos(h3)};
            const Quat delta = (a * bz) * c;
            // Multiplying on the right applies the step in the head's own frame, where the
            // gyroscope measures; the reverse order would turn about the scene's axes.
            Quat next = orientation_ * delta;
            const float norm = std::sqrt((next.x * next.x + next.z * next.z) +
                                         (next.y * next.y + next.w * next.w));
            // Rounding makes the length drift a little with each product, so it is brought back to
            // 1 every step.
            next = {next.x / norm, next.y / norm, next.z / norm, next.w / norm};
            // A NaN stored here would spread into every later product, so a bad sample is dropped
            // and the last orientation stays.
            if (!std::isnan(next.x) && !std::isnan(next.y) && !std::isnan(next.z) &&
                !std::isnan(next.w)) {
                set_and_send(next);
            }
        }
    }
    // Updated for skipped steps too, so one long gap does not make the following intervals too
    // long.
    last_sample_us_ = timestamp;
    if (calibrating_) {
        // Samples are kept without the bias subtracted, so their mean is a complete new bias that
        // replaces the old one.
        gyro_samples_.push(gyro);
        accel_samples_.push(accel);
        if (mag != nullptr) {
            mag_samples_.push(*mag);
        }
        calibration_tick();
    }
}

void FusionData::set_and_send(const Quat& orientation) {
    orientation_ = orientation;
    (void)events_.send(fusion_event::UpdateImu{orientation_});
}

void FusionData::start_calibration() {
    // Sent before any progress, which needs calibrating_ to be set. A start during a running
    // calibration begins the five seconds again.
    send_fusion_event(fusion_event::CalibrationStarted{true});
    calibrating_ = true;
    calibration_start_ms_ = clock_.system_time_ms();
    gyro_samples_.clear();
    accel_samples_.clear();
    mag_samples_.clear();
}

// Ends the run without changing the stored biases.
void FusionData::stop_calibration() {
    calibrating_ = false;
    calibration_start_ms_.reset();
    send_fusion_event(fusion_event::CalibrationStarted{false});
}

void FusionData::reset_calibration() {
    CalibrationData& data = store_->data();
    data.gyro_bias = {};
    data.accel_bias = {};
    data.mag_bias = {};
    // The cleared values are already in force when the save fails; only the stored copy stays
    // behind.
    if (auto saved = store_->save(); !saved) {
        common_skf::log_error(kFusionLogTarget, "Error resetting calibration data: {}",
                              saved.error());
    }
    send_fusion_event(fusion_event::Calibrated{false});
    end_calibration_run();
}

std::uint64_t FusionData::elapsed_ms() {
    const std::uint64_t now = clock_.system_time_ms();
    // Without a start time this yields 0, so no calibration can complete.
    const std::uint64_t start = calibration_start_ms_.value_or(now);
    // A wall clock stepped back must not look like a finished calibration.
    return now > start ? now - start : 0;
}

void FusionData::calibration_tick() {
    // 2500 ms gives 0.5; a late sample at 7000 ms is capped at 1.0.
    const float progress =
        std::min(static_cast<float>(elapsed_ms()) / static_cast<float>(kCalibrationMs), 1.0F);
    (void)events_.send(fusion_event::CalibrationProgress{progress});

    // The clock is read again, so the tick that completes may have reported slightly less than
    // 1.0.
    const std::uint64_t elapsed = elapsed_ms();
    if (elapsed < kCalibrationMs || !calibrating_) {
        return;
    }
    common_skf::println("Calibration auto-completing after {}ms", elapsed);
    if (auto saved = complete_calibration(); !saved) {
        common_skf::log_error(kFusionLogTarget, "Error updating calibration data: {}",
                              saved.error());
    }
    // Done even when the save failed, otherwise the next sample would try to complete the same run
    // again.
    end_calibration_run();
    send_fusion_event(fusion_event::CalibrationStarted{false});
    send_fusion_event(fusion_event::Calibrated{true});
}

tl::expected<void, std::string> FusionData::complete_calibration() {
    // Each bias is judged on its own ring, so glasses without a magnetometer still get their other
    // biases.
    CalibrationData& data = store_->data();
    update_bias(gyro_samples_, data.gyro_bias, "gyroscope");
    update_bias(accel_samples_, data.accel_bias, "accelerometer");
    update_bias(mag_samples_, data.mag_bias, "magnetometer");
    update_bias(quat_samples_, data.quat_bias, "orientation");
    common_skf::log_info(kFusionLogTarget, "Calibration complete");
    common_skf::log_info(kFusionLogTarget, "Gyro bias: {}", vec_text(data.gyro_bias));
    common_skf::log_info(kFusionLogTarget, "Accel bias: {}", vec_text(data.accel_bias));
    common_skf::log_info(kFusionLogTarget, "Mag bias: {}", vec_text(data.mag_bias));
    common_skf::log_info(kFusionLogTarget, "Quat bias: {}", common_skf::debug_form(data.quat_bias));
    return store_->save();
}

void FusionData::end_calibration_run() {
    gyro_samples_.clear();
    accel_samples_.clear();
    mag_samples_.clear();
    calibrating_ = false;
    calibration_start_ms_.reset();
}

// For the rare state changes, where a lost event is worth a log line; the per-sample sends ignore
// failure instead of logging at sample rate.
void FusionData::send_fusion_event(FusionEvent event) {
    if (!events_.send(std::move(event))) {
        common_skf::log_error(kFusionLogTarget, "Error sending event: {}",
                              channels::kSendErrorDebug);
    }
}

}  // namespace ar_bridge
