// The AR bridge service as the user interface drives it, with the real
// bridge thread: no glasses are attached here, so the thread reports that
// and ends, and so does its loop.

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "harness/ui_caller.hpp"
#include "harness/ui_wire.hpp"

namespace luskoxr_native::test_support {
namespace {

using namespace std::chrono_literals;

// Ids handed to call() to choose the function it runs, so a wrong number here would exercise
// another function.
constexpr std::int32_t kFusionEvents = 1;
constexpr std::int32_t kNew = 2;
constexpr std::int32_t kStartArDriver = 4;
constexpr std::int32_t kStartCalibration = 5;
constexpr std::int32_t kStartMouseHandler = 6;

/// Polls the call for up to 1 s until it fails; its last reply.
Bytes once_failing(std::uint64_t service, std::int32_t id, const Bytes& arguments) {
    Bytes reply;
    for (int i = 0; i < 100; ++i) {
        // Each call takes over one reference to the service, so the retain is repeated for every
        // try. The reference from make stays with the test until its release.
        retain(UiHandle::ArBridgeService, service);
        reply = call(id, arguments);
        // A lone zero byte is the reply of a call that succeeded without a value.
        if (reply != Bytes{0x00}) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return reply;
}

TEST(ArBridgeServiceFunctions, WithoutGlassesTheStreamGetsTheErrorAndTheLoopEnds) {
    const std::uint64_t service = make(kNew);
    const std::int64_t stream = new_port();
    retain(UiHandle::ArBridgeService, service);
    ASSERT_EQ(call(kFusionEvents, on(service).sink(stream)), Bytes{0x00});
    retain(UiHandle::ArBridgeService, service);
    // The false says that no kind follows. The other test sends true and then the number of a
    // kind.
    ASSERT_EQ(call(kStartArDriver, on(service).put(false)), Bytes{0x00});

    const auto item = next_item(stream);
    ASSERT_TRUE(item.has_value());
    ReplyReader reader(*item);
    ASSERT_EQ(reader.kind(), 0);
    const FusionEventItem error = reader.fusion_event();
    EXPECT_EQ(error.variant, 6);
    EXPECT_EQ(error.text, "GlassesError: Glasses not found");

    // The error is posted while the loop is still ending, so a command sent at once may yet be
    // accepted. Hence the polling.
    EXPECT_EQ(once_failing(service, kStartMouseHandler, on(service).put(1000.0F)),
              reply_with_text(1, "Error sending event"));
    EXPECT_EQ(once_failing(service, kStartCalibration, on(service)),
              reply_with_text(1, "Error sending event"));
    // The loop has let go of its copy of the sink by now, so dropping the service drops the last
    // one and the stream gets its closing item, 02.
    release(UiHandle::ArBridgeService, service);
    EXPECT_EQ(next_item(stream), Bytes{0x02});
}

TEST(ArBridgeServiceFunctions, AKindOutsideTheEnumerationRunsNothing) {
    const std::uint64_t service = make(kNew);
    retain(UiHandle::ArBridgeService, service);
    ASSERT_EQ(call(kFusionEvents, on(service).sink(new_port())), Bytes{0x00});
    retain(UiHandle::ArBridgeService, service);
    EXPECT_EQ(call(kStartArDriver, on(service).put(true).put(std::int32_t{7})),
              reply_with_text(3, "Invalid variant for ArDeviceType: 7"));
    retain(UiHandle::ArBridgeService, service);
    // A started driver would have left a sender behind, so this answer shows that the refused kind
    // stopped the call before it started anything.
    EXPECT_EQ(call(kStartMouseHandler, on(service).put(1000.0F)),
              reply_with_text(1, "Sender is not available"));
    release(UiHandle::ArBridgeService, service);
}

}  // namespace
}  // namespace luskoxr_native::test_support
