/*
 * Pins down the fake HID library and TCP connector that the driver tests lean on. Scripted
 * reports, timeouts and chunks are handed out in the order they were pushed, and write hooks add
 * answers to the same script. A test keeps the shared state it gets from add_device or
 * accept_next, and reads its logs even after the device or stream is gone. Running off the script
 * is an error for a HID device but an end of stream for a TCP stream, so a reader gets an answer
 * instead of blocking.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "platform/fake/fake_clock.hpp"

namespace glasses_drivers::fake {
namespace {

TEST(FakeHidDevice, ShortReportLeavesTheRestOfTheBufferAsItWas) {
    FakeHidApi api;
    auto state = api.add_device(hid_info(0x04D2, 0x162F, "/dev/hidraw0"));
    state->push_report({1, 2, 3, 4, 5, 6});
    // Shorter than the buffer, to show what a second read leaves behind.
    state->push_report({9, 8});
    auto device = api.open_path("/dev/hidraw0");
    ASSERT_TRUE(device);

    std::array<std::uint8_t, 4> buffer{};
    auto n = (*device)->read_timeout(buffer, 10);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 4U);  // clipped to the buffer, like hidapi
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // The two bytes clipped from the first report are lost: this read starts with the next report
    // and does not return 5 and 6.
    n = (*device)->read_timeout(buffer, 10);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2U);
    // The 3 and 4 are left over from the first report. A reader has to go by the returned count,
    // because the buffer alone looks full.
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{9, 8, 3, 4}));

    auto exhausted = (*device)->read_timeout(buffer, 10);
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().message, "script exhausted");
    // The failed read is logged too. Each entry holds the buffer size and the timeout, here 4 and
    // 10.
    EXPECT_EQ(state->read_calls.size(), 3U);
    EXPECT_EQ(state->read_calls[0], (FakeDeviceState::ReadCall{4, 10}));
}

TEST(FakeHidDevice, TimeoutsAdvanceTheAttachedClockAndWritesGetAnswers) {
    FakeHidApi api;
    platform::fake::FakeClock clock(0);
    api.attach_clock(&clock);
    auto state = api.add_device(hid_info(0x3318, 0x0424, "/dev/hidraw1", 3));
    state->push_timeout();
    // The hook runs inside write, so its answer is already queued when the next read starts. It
    // echoes the first written byte followed by 0xAA.
    state->on_write = [](std::span<const std::uint8_t> written, FakeDeviceState& s) {
        s.push_report({written[0], 0xAA});
    };
    // Writes are counted from zero: the first one passes and the second fails.
    state->fail_write_at = 1;
    {
        auto device = api.open_path("/dev/hidraw1");
        ASSERT_TRUE(device);
        std::array<std::uint8_t, 2> buffer{};
        // Reading a scripted timeout returns zero bytes and moves the clock by the whole requested
        // wait, from 0 to 250 ms.
        auto n = (*device)->read_timeout(buffer, 250);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, 0U);
        EXPECT_EQ(clock.system_time_ms(), 250U);

        const std::array<std::uint8_t, 1> command{0x19};
        ASSERT_TRUE((*device)->write(command));
        ASSERT_TRUE((*device)->read_timeout(buffer, 0));
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 2>{0x19, 0xAA}));
        auto second = (*device)->write(command);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "write failed");
        EXPECT_FALSE(state->closed);
    }
    EXPECT_TRUE(state->closed);
    // The failed write is recorded as well, so tests may use the size of this list as the index of
    // the next write.
    EXPECT_EQ(state->writes.size(), 2U);
    EXPECT_EQ(api.close_log, (std::vector<std::string>{"/dev/hidraw1"}));
    EXPECT_EQ(api.open_log, (std::vector<std::string>{"path:/dev/hidraw1"}));
}

TEST(FakeHidDevice, EndlessReadingThrowsInsteadOfHanging) {
    FakeHidApi api;
    auto state = api.add_device(hid_info(0x35CA, 0x1011, "/dev/hidraw2"));
    // The limit counts reads whatever their result. With an empty script the three allowed reads
    // have nothing to return, and the fourth throws.
    state->max_reads = 3;
    auto device = api.open_ids(0x35CA, 0x1011);
    ASSERT_TRUE(device);
    std::array<std::uint8_t, 8> buffer{};
    for (int i = 0; i < 3; ++i) {
        (void)(*device)->read(buffer);
    }
    EXPECT_THROW((void)(*device)->read(buffer), FakeOverrun);
    // The log entry for an open by ids is vendor, then product, in lowercase hex.
    EXPECT_EQ(api.open_log, (std::vector<std::string>{"ids:35ca:1011"}));
}

TEST(FakeTcp, ChunksSplitOverSmallReadsThenEndOfStream) {
    FakeTcpConnector connector;
    // Outcomes are queued and each connect takes one, so the first call is refused and the second
    // gets the stream.
    connector.refuse_next(IoError{IoErrorKind::TimedOut, "connection timed out"});
    auto state = connector.accept_next();
    state->push_bytes({1, 2, 3});
    state->reads.push_back(StreamStep::timeout());

    auto refused = connector.connect({"127.0.0.1", 52998}, std::chrono::seconds(2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, IoErrorKind::TimedOut);
    auto stream = connector.connect({"127.0.0.1", 52998}, std::chrono::seconds(2));
    ASSERT_TRUE(stream);

    std::array<std::uint8_t, 2> buffer{};
    const auto timeout = std::chrono::milliseconds(2000);
    // The chunk of three bytes is split over a buffer of two: 2 bytes, then 1. The rest of a chunk
    // is kept, unlike the rest of a HID report.
    EXPECT_EQ((*stream)->read(buffer, timeout).value(), 2U);
    EXPECT_EQ((*stream)->read(buffer, timeout).value(), 1U);
    EXPECT_EQ(buffer[0], 3);
    auto timed_out = (*stream)->read(buffer, timeout);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind, IoErrorKind::TimedOut);
    // The script is used up, and zero bytes without an error means end of stream.
    EXPECT_EQ((*stream)->read(buffer, timeout).value(), 0U);
    stream->reset();
    EXPECT_TRUE(state->closed);
    // The refused attempt counts too.
    EXPECT_EQ(connector.connects.size(), 2U);
}

}  // namespace
}  // namespace glasses_drivers::fake
