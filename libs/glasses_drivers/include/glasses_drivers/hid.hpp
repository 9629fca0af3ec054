#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "glasses_drivers/glasses_error.hpp"

namespace glasses_drivers {

/// One entry of the HID device list.
struct HidDeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    int interface_number = -1;
    std::optional<std::string> product;  ///< UTF-8
    std::string path;
    bool operator==(const HidDeviceInfo&) const = default;
};

/// One opened HID device; destroying it closes the device.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    HidDevice() = default;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    /// Writes one report (first byte the report id); returns the bytes written.
    [[nodiscard]] virtual tl::expected<std::size_t, HidError> write(
        std::span<const std::uint8_t> report) = 0;

    /// Reads one report into `buffer`, waiting at most `timeout_ms`
    /// (0: do not wait, -1: wait without limit). Returns the bytes copied, 0
    /// when nothing arrived in time. Like hidapi, bytes of `buffer` past the
    /// report are left as they were.
    [[nodiscard]] virtual tl::expected<std::size_t, HidError> read_timeout(
        std::span<std::uint8_t> buffer, int timeout_ms) = 0;

    /// Reads one report, waiting unless the device is in non-blocking mode.
    [[nodiscard]] virtual tl::expected<std::size_t, HidError> read(
        std::span<std::uint8_t> buffer) = 0;

    [[nodiscard]] virtual tl::expected<void, HidError> set_nonblocking(bool nonblocking) = 0;
};

using HidDevicePtr = std::unique_ptr<HidDevice>;

/// The HID library. Not thread-safe by itself: reach it through HidContext,
/// which serialises enumeration and opening.
class HidApi {
  public:
    virtual ~HidApi() = default;
    HidApi() = default;
    HidApi(const HidApi&) = delete;
    HidApi& operator=(const HidApi&) = delete;

    /// Initialises the library; false when it cannot be used.
    [[nodiscard]] virtual bool init() = 0;
    /// Every HID device attached now.
    [[nodiscard]] virtual std::vector<HidDeviceInfo> enumerate() = 0;
    [[nodiscard]] virtual tl::expected<HidDevicePtr, HidError> open_path(
        const std::string& path) = 0;
    /// Opens the first device with these ids.
    [[nodiscard]] virtual tl::expected<HidDevicePtr, HidError> open_ids(
        std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    /// The library's description of its last failure outside a device.
    [[nodiscard]] virtual std::string last_error() = 0;
};

/// The hidapi library through its hidraw back end, which leaves kernel
/// drivers attached.
[[nodiscard]] std::unique_ptr<HidApi> make_hidapi();

}  // namespace glasses_drivers
