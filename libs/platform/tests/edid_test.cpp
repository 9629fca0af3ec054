#include "x11/edid.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "x11/x_text.hpp"

namespace platform::x11 {
namespace {

// A 128-byte base block with the header and, at descriptor slot `slot`, a
// display descriptor of the given tag and text.
std::vector<std::uint8_t> edid_with(int slot, std::uint8_t tag, std::string_view text) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::array<std::uint8_t, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header.begin(), header.end(), edid.begin());
    // Slots without a descriptor of ours hold a detailed timing (non-zero clock).
    for (int s = 0; s < 4; ++s) {
        edid[static_cast<std::size_t>(54 + 18 * s)] = 0x01;
    }
    const auto at = static_cast<std::size_t>(54 + 18 * slot);
    edid[at] = 0;
    edid[at + 3] = tag;
    std::size_t i = at + 5;
    for (const char c : text) {
        edid[i++] = static_cast<std::uint8_t>(c);
    }
    if (i < at + 18) {
        edid[i++] = '\n';
    }
    while (i < at + 18) {
        edid[i++] = ' ';
    }
    return edid;
}

TEST(EdidMonitorName, ReadsTheNameDescriptorInAnySlot) {
    const struct {
        int slot;
        std::uint8_t tag;
        std::string_view text;
        std::optional<std::string> name;
    } cases[] = {
        {0, 0xFC, "DELL U2720Q", "DELL U2720Q"},
        {3, 0xFC, "LG HDR 4K", "LG HDR 4K"},
        {1, 0xFC, "THIRTEENCHARS", "THIRTEENCHARS"},  // no line feed when full
        {2, 0xFC, "Trailing  ", "Trailing"},
        {1, 0xFF, "SERIAL123", std::nullopt},  // serial number, not a name
        {1, 0xFC, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(edid_monitor_name(edid_with(c.slot, c.tag, c.text)), c.name);
    }
}

TEST(EdidMonitorName, RejectsBlocksThatAreNoEdid) {
    auto edid = edid_with(0, 0xFC, "NAME");
    EXPECT_EQ(edid_monitor_name(std::span(edid).first(127)), std::nullopt);
    edid[1] = 0;
    EXPECT_EQ(edid_monitor_name(edid), std::nullopt);
    EXPECT_EQ(edid_monitor_name({}), std::nullopt);
}

TEST(EdidMonitorName, NonAsciiBytesBecomeUtf8) {
    EXPECT_EQ(edid_monitor_name(edid_with(0, 0xFC, "Caf\xE9")), "Caf\xC3\xA9");
}

TEST(TextFromXBytes, KeepsUtf8AndReadsAnythingElseAsLatin1) {
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"HDMI-1", "HDMI-1"},
        {"\xC3\xA9", "\xC3\xA9"},                      // UTF-8 kept
        {"\xE9", "\xC3\xA9"},                          // Latin-1 é
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},              // overlong form is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_from_x_bytes(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace platform::x11
