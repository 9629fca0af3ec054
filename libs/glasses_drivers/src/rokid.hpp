#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "glasses_drivers/glasses_event.hpp"

namespace glasses_drivers {

/// The driver opens the first listed device of this vendor, whatever its
/// product.
inline constexpr std::uint16_t kRokidVendorId = 0x04D2;

/// Rokid reports are read into buffers of this size.
inline constexpr std::size_t kRokidReportSize = 64;

/// Turns Rokid input reports into events: combined sensor reports at once,
/// single-sensor reports once an accelerometer and a gyroscope sample of the
/// same timestamp are held, key presses on rising key bits and proximity
/// changes. Events wait in a queue in the order they arose.
class RokidReports {
  public:
    /// Handles one report; bytes beyond `report` count as zero, as they do
    /// in the driver's zero-filled read buffer. Unknown reports are ignored.
    void handle(std::span<const std::uint8_t> report);

    [[nodiscard]] std::optional<GlassesEvent> pop();
    [[nodiscard]] bool empty() const { return queue_.empty(); }
    [[nodiscard]] std::size_t queued() const { return queue_.size(); }

  private:
    struct Slot {
        Vec3 value;
        std::uint64_t timestamp = 0;
    };

    void handle_single(std::span<const std::uint8_t, kRokidReportSize> report);
    void handle_keys(std::uint8_t mask);
    void handle_proximity(std::uint8_t byte);

    std::optional<Slot> accelerometer_;
    std::optional<Slot> gyroscope_;
    std::optional<Slot> magnetometer_;
    std::deque<GlassesEvent> queue_;
    bool proximity_ = false;
    std::uint8_t keys_ = 0;
};

}  // namespace glasses_drivers
