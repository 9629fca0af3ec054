#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "channels/channel.hpp"
#include "platform/platform_error.hpp"

namespace platform {

/// A USB device as the bus describes it; reading it never opens the device.
struct UsbDevice {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    /// Names the device while it stays plugged in: bus number × 256 + device
    /// address. Plugged in again, it gets a new address and so a new number.
    std::uint32_t instance = 0;

    bool operator==(const UsbDevice&) const = default;
};

namespace usb_event {

struct Arrived {
    UsbDevice device;
    bool operator==(const Arrived&) const = default;
};

struct Removed {
    /// The instance the device had while it was plugged in.
    std::uint32_t instance = 0;
    bool operator==(const Removed&) const = default;
};

}  // namespace usb_event

using UsbEvent = std::variant<usb_event::Arrived, usb_event::Removed>;

/// A running watch of the USB bus: the arrivals and removals after its start,
/// in the order they happened. Its channel reports disconnected once the
/// watch has ended and every event before the end has been received.
/// Destroying the watch stops it.
class UsbWatch {
  public:
    virtual ~UsbWatch() = default;

    /// Only the owner of the watch receives from it.
    virtual channels::Receiver<UsbEvent>& events() = 0;
};

/// The USB devices present, and watches of their coming and going.
/// Thread-safe.
class UsbDevices {
  public:
    virtual ~UsbDevices() = default;

    /// Every device present now, in the bus's order.
    [[nodiscard]] virtual tl::expected<std::vector<UsbDevice>, PlatformError> enumerate() = 0;

    /// Starts a watch; devices already present are not reported. An error
    /// when the system cannot watch the bus.
    [[nodiscard]] virtual tl::expected<std::unique_ptr<UsbWatch>, PlatformError> watch() = 0;
};

}  // namespace platform
