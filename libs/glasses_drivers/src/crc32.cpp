#include "crc32.hpp"

#include <zlib.h>

namespace glasses_drivers {

std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) {
    // Packets are at most 64 bytes, far below zlib's uInt length limit.
    return static_cast<std::uint32_t>(::crc32(0UL, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace glasses_drivers
