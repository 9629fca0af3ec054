#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "ar_bridge/calibration_store.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "ar_bridge/quat.hpp"
#include "channels/channel.hpp"
#include "glasses_drivers/glasses_event.hpp"
#include "platform/clock.hpp"

namespace ar_bridge {

/// The newest N samples, oldest first; fixed storage so the per-sample path
/// never allocates.
template <typename T, std::size_t N>
class SampleRing {
  public:
    void push(const T& value) {
        items_[(first_ + count_) % N] = value;
        if (count_ < N) {
            ++count_;
        } else {
            first_ = (first_ + 1) % N;
        }
    }
    void clear() {
        first_ = 0;
        count_ = 0;
    }
    [[nodiscard]] std::size_t size() const { return count_; }
    /// i = 0 is the oldest.
    [[nodiscard]] const T& operator[](std::size_t i) const { return items_[(first_ + i) % N]; }

  private:
    std::array<T, N> items_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

/// Log target of the fusion.
inline constexpr std::string_view kFusionLogTarget = "ar_bridge::fusion_data";

/// The orientation fusion and calibration of one opened pair of glasses.
/// Lives on the bridge thread; not thread-safe.
class FusionData {
  public:
    static constexpr std::size_t kSampleCapacity = 100;
    /// Fewer collected samples than this leave a bias as it was.
    static constexpr std::size_t kMinCalibrationSamples = 50;
    static constexpr std::uint64_t kCalibrationMs = 5000;

    /// Loads (or recreates) the record calibration_data_<name>; throws
    /// common_skf::FatalError when the store can do neither.
    FusionData(std::string_view glasses_name, channels::Sender<FusionEvent> events,
               const CalibrationStoreOpener& open_store, platform::Clock& clock);

    /// One fusion step; sends UpdateImu and, while calibrating, progress.
    void fusion_update(const glasses_drivers::GlassesEvent& event);

    void start_calibration();
    void stop_calibration();
    void reset_calibration();

    [[nodiscard]] const CalibrationData& calibration() const { return store_->data(); }
    [[nodiscard]] const Quat& orientation() const { return orientation_; }
    [[nodiscard]] bool calibrating() const { return calibrating_; }

    using VecRing = SampleRing<glasses_drivers::Vec3, kSampleCapacity>;
    using QuatRing = SampleRing<Quat, kSampleCapacity>;
    [[nodiscard]] const VecRing& gyro_samples() const { return gyro_samples_; }
    [[nodiscard]] const VecRing& accel_samples() const { return accel_samples_; }
    [[nodiscard]] const VecRing& mag_samples() const { return mag_samples_; }
    [[nodiscard]] const QuatRing& quat_samples() const { return quat_samples_; }

  private:
    void imu_step(std::uint64_t timestamp, const glasses_drivers::Vec3& gyro,
                  const glasses_drivers::Vec3& accel, const glasses_drivers::Vec3* mag);
    void set_and_send(const Quat& orientation);
    void calibration_tick();
    [[nodiscard]] tl::expected<void, std::string> complete_calibration();
    void end_calibration_run();
    [[nodiscard]] std::uint64_t elapsed_ms();
    void send_fusion_event(FusionEvent event);

    std::unique_ptr<CalibrationStore> store_;
    channels::Sender<FusionEvent> events_;
    platform::Clock& clock_;
    std::optional<std::uint64_t> last_sample_us_;
    std::optional<std::uint64_t> calibration_start_ms_;
    Quat orientation_;
    bool calibrating_ = false;
    VecRing gyro_samples_;
    VecRing accel_samples_;
    VecRing mag_samples_;
    QuatRing quat_samples_;
};

}  // namespace ar_bridge
