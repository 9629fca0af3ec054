/*
 * Checks the lowest layer of argument decoding, where a WireReader walks a byte buffer from front
 * to back and each read moves its position. Buffers come from hex dumps, or are put together by
 * hand for the stream sink texts. The tests look at the returned value or error message and often
 * at the position as well, because a read that takes the wrong number of bytes damages the reads
 * after it. The reads within a test must therefore stay in the order of the dump.
 */
#include "api/codec/wire_reader.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using test_support::wire;

TEST(WireReader, PrimitivesAreLittleEndianAndFloatsKeepTheirBits) {
    // The values sit at the edges of their types: FEFFFFFF is -2 as a signed number, and the
    // 64-bit ones are the largest signed value and a number with only its top and bottom bits set.
    const auto buffer = wire(
        "07 3412 FEFFFFFF 78563412 FFFFFFFFFFFFFF7F 0100000000000080"
        " 0100C07F 0000000000000080");
    WireReader reader(buffer);
    EXPECT_EQ(reader.read<std::uint8_t>(), 7);
    EXPECT_EQ(reader.read<std::uint16_t>(), 0x1234);
    EXPECT_EQ(reader.read<std::int32_t>(), -2);
    EXPECT_EQ(reader.read<std::uint32_t>(), 0x12345678U);
    EXPECT_EQ(reader.read<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(reader.read<std::uint64_t>(), 0x8000000000000001ULL);
    // This is a NaN, which == would never match, so the bits are compared. The double after it is
    // -0.0, which == could not tell from 0.0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*reader.read<float>()), 0x7FC00001U);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*reader.read<double>()), 0x8000000000000000ULL);
    EXPECT_EQ(reader.position(), buffer.size());
}

TEST(WireReader, EveryNonZeroByteIsTrueAndPresent) {
    const auto buffer = wire("00 01 02 FF 02");
    WireReader reader(buffer);
    EXPECT_EQ(reader.read<bool>(), false);
    EXPECT_EQ(reader.read<bool>(), true);
    EXPECT_EQ(reader.read<bool>(), true);
    EXPECT_EQ(reader.read<bool>(), true);
    // The presence byte follows the same rule as a bool: 02 means present.
    EXPECT_EQ(reader.read_presence(), true);
}

TEST(WireReader, AReadPastTheEndNamesTheBytesTheOffsetAndTheLength) {
    const auto buffer = wire("0000000000000000 0000 0000");
    WireReader reader(buffer);
    // These two reads use 10 of the 12 bytes, so the four-byte read below starts at offset 10 with
    // 2 left. The message gives the size needed, not the size missing.
    ASSERT_TRUE(reader.read<std::uint64_t>());
    ASSERT_TRUE(reader.read<std::uint16_t>());
    EXPECT_EQ(reader.read<std::uint32_t>().error().message,
              "argument buffer ended early: 4 bytes needed at offset 10, buffer length 12");
}

TEST(WireReader, ACountOfZeroOrLessIsEmptyAndTakesOnlyItsFourBytes) {
    // The count is signed: FBFFFFFF is -5 and 00000080 is the smallest 32-bit value. Taken as
    // unsigned they would be huge lengths and fail as a short buffer.
    for (const char* count : {"00000000", "FBFFFFFF", "00000080"}) {
        SCOPED_TRACE(count);
        const auto buffer = wire(std::string(count) + " 2A000000");
        WireReader text_reader(buffer);
        EXPECT_EQ(text_reader.read_text(), "");
        EXPECT_EQ(text_reader.position(), 4U);
        // Reading 42 from the next four bytes proves that the count was consumed and nothing more.
        EXPECT_EQ(text_reader.read<std::uint32_t>(), 42U);

        WireReader count_reader(buffer);
        EXPECT_EQ(count_reader.read_count(), 0U);
        EXPECT_EQ(count_reader.read<std::uint32_t>(), 42U);
    }
}

TEST(WireReader, TextsAreCheckedForUtf8) {
    // The refused texts include an overlong form (C080), a surrogate (EDA080), a value above
    // U+10FFFF (F4908080) and a sequence cut off by the end of the text. The offset is that of the
    // first bad byte in the buffer, so after the four count bytes and "ab" it is 6. A count larger
    // than the remaining bytes is reported as a short buffer instead.
    const struct {
        const char* bytes;
        std::optional<std::string> text;  // nullopt: refused
        std::string message;
    } cases[] = {
        {R"(05000000 "ab" C3A9 "c")", "ab\xC3\xA9"
                                      "c",
         ""},
        {"04000000 F09F9880", "\xF0\x9F\x98\x80", ""},
        {"01000000 00", std::string(1, '\0'), ""},
        {"02000000 C080", std::nullopt, "invalid UTF-8 in text at offset 4"},
        {"03000000 EDA080", std::nullopt, "invalid UTF-8 in text at offset 4"},
        {"04000000 F4908080", std::nullopt, "invalid UTF-8 in text at offset 4"},
        {R"(04000000 "ab" E282)", std::nullopt, "invalid UTF-8 in text at offset 6"},
        {R"(03000000 "ab" 80)", std::nullopt, "invalid UTF-8 in text at offset 6"},
        {R"(05000000 "ab")", std::nullopt,
         "argument buffer ended early: 5 bytes needed at offset 4, buffer length 6"},
        {"0100", std::nullopt,
         "argument buffer ended early: 4 bytes needed at offset 0, buffer length 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto buffer = wire(c.bytes);
        WireReader reader(buffer);
        const auto text = reader.read_text();
        if (c.text) {
            EXPECT_EQ(text, *c.text);
            EXPECT_EQ(reader.position(), buffer.size());
        } else {
            // A fatal check, because the next line reads the error, which exists only if the read
            // failed.
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().message, c.message);
        }
    }
}

// One leading sign is allowed, and the rest must be digits up to the end. Blanks, a bare sign, a
// hex prefix and a value one past the 64-bit maximum are all refused.
TEST(WireReader, StreamSinkIsAWholeDecimalI64) {
    const struct {
        const char* text;
        std::optional<std::int64_t> port;
    } cases[] = {
        {"7001", 7001},
        {"+7001", 7001},
        {"-3", -3},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7a", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"++3", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // The length goes into the lowest of the four count bytes, which works for texts under 256
        // bytes. The longest here has 20.
        std::vector<std::uint8_t> buffer = {static_cast<std::uint8_t>(text.size()), 0, 0, 0};
        buffer.insert(buffer.end(), text.begin(), text.end());
        WireReader reader(buffer);
        const auto port = reader.read_stream_sink();
        if (c.port) {
            EXPECT_EQ(port, *c.port);
        } else {
            ASSERT_FALSE(port);
            EXPECT_EQ(port.error().message, "invalid stream port number: \"" + text + "\"");
        }
    }
}

}  // namespace
}  // namespace luskoxr_native
