#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace luskoxr_native::test_support {

/// Bytes written as in a protocol dump: pairs of hex digits, blanks between
/// them ignored, and "quoted" runs taken byte for byte
/// (`00 09000000 "127.0.0.1" 9210`).
inline std::vector<std::uint8_t> wire(std::string_view dump) {
    std::vector<std::uint8_t> out;
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') {
            return static_cast<std::uint8_t>(c - '0');
        }
        if (c >= 'A' && c <= 'F') {
            return static_cast<std::uint8_t>(c - 'A' + 10);
        }
        if (c >= 'a' && c <= 'f') {
            return static_cast<std::uint8_t>(c - 'a' + 10);
        }
        throw std::invalid_argument("not a hex digit in a byte dump");
    };
    for (std::size_t i = 0; i < dump.size();) {
        const char c = dump[i];
        if (c == ' ' || c == '\n') {
            ++i;
        } else if (c == '"') {
            const auto end = dump.find('"', i + 1);
            for (const char byte : dump.substr(i + 1, end - i - 1)) {
                out.push_back(static_cast<std::uint8_t>(byte));
            }
            i = end + 1;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble(c) << 4 | nibble(dump.at(i + 1))));
            i += 2;
        }
    }
    return out;
}

/// A written message's bytes, to compare with a dump.
inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace luskoxr_native::test_support
