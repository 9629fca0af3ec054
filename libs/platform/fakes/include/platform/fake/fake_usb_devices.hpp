#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/usb_devices.hpp"

namespace platform::fake {

/// A scripted USB bus: the device list (or an enumeration error) that every
/// enumeration answers, a failure for every later watch start, and events
/// sent to each watch open at that moment, as a real bus would. Its watches
/// share its state, so they may outlive it; its end ends them. Thread-safe.
class FakeUsbDevices final : public UsbDevices {
  public:
    FakeUsbDevices();
    ~FakeUsbDevices() override;
    FakeUsbDevices(const FakeUsbDevices&) = delete;
    FakeUsbDevices& operator=(const FakeUsbDevices&) = delete;

    void set_devices(std::vector<UsbDevice> devices);
    /// Every later enumeration fails with this error, until it is cleared.
    void set_enumeration_error(std::optional<PlatformError> error);
    /// Every later watch start fails with this error, until it is cleared.
    void set_watch_failure(std::optional<PlatformError> error);

    void arrive(const UsbDevice& device);
    void remove(std::uint32_t instance);
    /// Ends every open watch; events sent before stay receivable.
    void end_watches();
    /// Watches started and not yet destroyed, ended ones included.
    std::size_t live_watches() const;

    [[nodiscard]] tl::expected<std::vector<UsbDevice>, PlatformError> enumerate() override;
    [[nodiscard]] tl::expected<std::unique_ptr<UsbWatch>, PlatformError> watch() override;

  private:
    struct Bus;
    class Watch;
    std::shared_ptr<Bus> bus_;
};

}  // namespace platform::fake
