/*
 * Converts numbers to and from little-endian bytes at a given offset, with the 64-bit and float
 * readers built on the 32-bit one. Signed 24-bit and float values are first assembled as unsigned
 * bits and only then reinterpreted.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace glasses_drivers {

// Little-endian fields of device reports, assembled byte by byte so the
// host's byte order and alignment never matter. The caller guarantees that
// the field lies inside `bytes`.

[[nodiscard]] inline std::uint16_t read_u16_le(std::span<const std::uint8_t> bytes,
                                               std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

[[nodiscard]] inline std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes,
                                               std::size_t at) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would land
    // in the sign bit.
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

[[nodiscard]] inline std::uint64_t read_u64_le(std::span<const std::uint8_t> bytes,
                                               std::size_t at) {
    // The high word is widened first, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(read_u32_le(bytes, at)) |
           (static_cast<std::uint64_t>(read_u32_le(bytes, at + 4)) << 32);
}

/// A two's-complement 24-bit value.
[[nodiscard]] inline std::int32_t read_i24_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes[at]) |
                              (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[at + 2]) << 16);
    // Moving bit 23 up to bit 31 lets the signed right shift copy it back down: bytes FE FF FF
    // give 0xFFFFFE00, then -2.
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

[[nodiscard]] inline float read_f32_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::bit_cast<float>(read_u32_le(bytes, at));
}

inline void write_u16_le(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void write_u32_le(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast keeps the low eight bits, so 0x01020304 is stored as 04 03 02 01.
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void write_u64_le(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace glasses_drivers
