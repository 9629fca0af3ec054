#include "x11/edid.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "x11/x_text.hpp"

namespace platform::x11 {

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
    constexpr std::size_t kBaseBlockSize = 128;
    constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < kBaseBlockSize || !std::equal(kHeader.begin(), kHeader.end(), edid.begin())) {
        return std::nullopt;
    }
    // Four 18-byte descriptors; a display descriptor has a zero pixel clock,
    // its tag in byte 3 and up to 13 bytes of text, ended by a line feed and
    // padded with blanks. The checksum is not checked: monitors with a wrong
    // one still carry a readable name.
    constexpr std::size_t kFirstDescriptor = 54;
    constexpr std::size_t kDescriptorSize = 18;
    constexpr std::uint8_t kMonitorNameTag = 0xFC;
    for (std::size_t at = kFirstDescriptor; at + kDescriptorSize <= kBaseBlockSize;
         at += kDescriptorSize) {
        const auto d = edid.subspan(at, kDescriptorSize);
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kMonitorNameTag) {
            continue;
        }
        std::string text;
        for (std::size_t i = 5; i < kDescriptorSize && d[i] != '\n' && d[i] != 0; ++i) {
            text.push_back(static_cast<char>(d[i]));
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        if (!text.empty()) {
            return text_from_x_bytes(text);
        }
    }
    return std::nullopt;
}

}  // namespace platform::x11
