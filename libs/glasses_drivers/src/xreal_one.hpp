#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "glasses_drivers/glasses.hpp"

namespace glasses_drivers {

/// Where XREAL One glasses serve their sensor stream: their own link-local
/// address on the USB network link.
inline constexpr std::string_view kXrealOneAddress = "169.254.2.1";
inline constexpr std::uint16_t kXrealOnePort = 52998;

/// The USB ids the driver looks for: this vendor, products first to last.
inline constexpr std::uint16_t kXrealOneVendorId = 0x3318;
inline constexpr std::uint16_t kXrealOneFirstProductId = 0x0435;
inline constexpr std::uint16_t kXrealOneLastProductId = 0x0438;

/// Bytes of one sensor frame on the stream.
inline constexpr std::size_t kXrealOneFrameSize = 84;

/// Why a frame's values are not believed, or nothing when they pass. The
/// checks run in a fixed order and the first failing one is reported.
[[nodiscard]] std::optional<Other> xreal_one_sanity_check(const Vec3& gyroscope,
                                                          const Vec3& accelerometer);

/// The receive buffer of the XREAL One stream: bytes go in as they are read,
/// accepted sensor frames come out. Bytes that cannot begin a frame are
/// dropped, so the buffer holds at most one partial frame plus the last
/// read.
class XrealOneFrames {
  public:
    void append(std::span<const std::uint8_t> bytes);
    /// The next accepted frame; nothing when more bytes are needed.
    [[nodiscard]] std::optional<ImuSample> next();
    [[nodiscard]] std::size_t buffered() const { return buffer_.size(); }

  private:
    void drop_front(std::size_t count);

    std::vector<std::uint8_t> buffer_;
};

}  // namespace glasses_drivers
