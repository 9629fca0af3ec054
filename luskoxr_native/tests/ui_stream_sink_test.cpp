/*
 * Checks the bytes that reach a port when messages are posted directly or through stream sinks,
 * with a recorder standing in as the post function. An item arrives behind a 00 byte, an error
 * behind 01, and the end of a stream is a lone 02. Copies of a sink share one stream, and the end
 * is posted when the last of them is destroyed. That is why the tests hold sinks in inner blocks
 * and look for 02 only after the block closes.
 */
#include "api/runtime/ui_stream_sink.hpp"

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/runtime/port_post.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using fake::PostRecorder;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;

class Posting : public ::testing::Test {
  protected:
    // Installed anew for each test, because one test replaces the process-wide post function with
    // null.
    void SetUp() override { recorder.install(); }

    PostRecorder& recorder = PostRecorder::instance();
    // Declared after recorder, whose new_port() its initialiser calls; members are initialised in
    // declaration order.
    const std::int64_t port = recorder.new_port();
};

TEST_F(Posting, AMessageArrivesAsOneByteListOnItsPort) {
    ASSERT_TRUE(post_to_port(port, wire("00 01000000")));
    EXPECT_EQ(recorder.next(port), wire("00 01000000"));
    EXPECT_EQ(recorder.calls(port), 1U);
}

TEST_F(Posting, RefusedOrUninstalledPostsAreLostWithTheirReason) {
    recorder.refuse(port);
    EXPECT_EQ(post_to_port(port, wire("00")).error(),
              "port " + std::to_string(port) + " refused the message");
    // A refused post still counts as a call but leaves nothing pending. With no function
    // installed, the count below stays at 1 because the recorder is never reached.
    EXPECT_EQ(recorder.calls(port), 1U);
    EXPECT_EQ(recorder.pending(port), 0U);

    install_post_function(nullptr);
    EXPECT_EQ(post_to_port(port, wire("00")).error(), "no post function is installed");
    EXPECT_EQ(recorder.calls(port), 1U);
}

TEST_F(Posting, ItemsComeInOrderAndTheLastCopyEndsTheStreamOnce) {
    std::optional<UiStreamSink> service_copy{UiStreamSink(port)};
    {
        const UiStreamSink task_copy = *service_copy;
        WireWriter item;
        item.write(true);
        ASSERT_TRUE(service_copy->post(item));
        ASSERT_TRUE(task_copy.post_error("Server shutdown"));
    }
    EXPECT_EQ(recorder.next(port), wire("00 01"));
    // 0F000000 is the text's length, 15, as a little-endian 32-bit number.
    EXPECT_EQ(recorder.next(port), wire(R"(01 0F000000 "Server shutdown")"));
    EXPECT_EQ(recorder.pending(port), 0U) << "a copy still holds the stream";

    service_copy.reset();
    EXPECT_EQ(recorder.next(port), wire("02"));
    EXPECT_EQ(recorder.calls(port), 3U);
}

TEST_F(Posting, ItemsFromManyThreadsAllArriveBeforeTheEnd) {
    constexpr int kThreads = 8;
    constexpr int kItems = 100;
    {
        const UiStreamSink sink(port);
        // Declared after sink, so the threads are joined before sink is destroyed, and the end
        // cannot overtake an item.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([sink] {
                for (int i = 0; i < kItems; ++i) {
                    WireWriter item;
                    item.write(std::uint8_t{7});
                    EXPECT_TRUE(sink.post(item));
                }
            });
        }
    }
    // All 800 items are alike, so this checks their number and not the order between threads.
    for (int i = 0; i < kThreads * kItems; ++i) {
        ASSERT_EQ(recorder.next(port), wire("00 07")) << i;
    }
    EXPECT_EQ(recorder.next(port), wire("02"));
    EXPECT_EQ(recorder.pending(port), 0U);
}

TEST_F(Posting, TypedStreamsWriteTheirItems) {
    {
        const ClientMessageSink messages{UiStreamSink(port)};
        ASSERT_TRUE(messages.post(ipc_messages::client_message::AddDisplay{1920.0F, 1080.0F}));
        const ArDeviceListSink devices{messages.sink()};
        ASSERT_TRUE(devices.post({}));
        const FusionEventSink fusion{messages.sink()};
        HandleTable<ar_bridge::Quat> quats("Quat");
        ASSERT_TRUE(fusion.post(ar_bridge::fusion_event::Calibrated{true}, quats));
    }
    // After the tag 4 come two little-endian floats: 1920.0 is 0x44F00000 and 1080.0 is
    // 0x44870000.
    EXPECT_EQ(recorder.next(port), wire("00 04000000 0000F044 00008744"));
    EXPECT_EQ(recorder.next(port), wire("00 00000000"));
    EXPECT_EQ(recorder.next(port), wire("00 02000000 01"));
    EXPECT_EQ(recorder.next(port), wire("02"));
}

TEST_F(Posting, AnOrientationItemCarriesANewQuatThatARefusedPostReleases) {
    HandleTable<ar_bridge::Quat> quats("Quat");
    const ar_bridge::Quat orientation{0.0F, 0.0F, 0.0F, 1.0F};
    {
        const FusionEventSink fusion{UiStreamSink(port)};
        ASSERT_TRUE(fusion.post(ar_bridge::fusion_event::UpdateImu{orientation}, quats));
    }
    EXPECT_EQ(recorder.next(port), wire("00 05000000 0100000000000000 50000000"));
    EXPECT_EQ(**quats.lookup(1), orientation);

    const auto refusing = recorder.new_port();
    recorder.refuse(refusing);
    {
        const FusionEventSink fusion{UiStreamSink(refusing)};
        EXPECT_FALSE(fusion.post(ar_bridge::fusion_event::UpdateImu{orientation}, quats));
    }
    // The refused post had taken id 2, and its handle is gone again; id 1, already delivered, must
    // survive.
    EXPECT_EQ(quats.lookup(2).error(), "no Quat with handle id 2");
    EXPECT_TRUE(quats.lookup(1));
}

TEST_F(Posting, ASinkOnARefusedPortReportsEachItemAndStillTriesTheEnd) {
    recorder.refuse(port);
    {
        const UiStreamSink sink(port);
        EXPECT_FALSE(sink.post_error("x"));
    }
    // One call for the error and one for the end posted when sink is destroyed.
    EXPECT_EQ(recorder.calls(port), 2U);
}

}  // namespace
}  // namespace luskoxr_native
