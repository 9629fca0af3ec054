// The glasses service on this machine's libusb, through the loaded library.
// Nothing can be plugged in or out here (no USB bus, and no device events
// reach the test's network namespace), so these check the real back end's
// start-up: the listing answers, and a watch starts. A libusb without hotplug
// capability fails them.

#include <cstdint>

#include <gtest/gtest.h>

#include "harness/ui_caller.hpp"
#include "harness/ui_wire.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native::test_support {
namespace {

constexpr std::int32_t kGetConnectedDevices = 15;
constexpr std::int32_t kGlassesServiceNew = 16;
constexpr std::int32_t kSetListener = 17;

TEST(GlassesServiceOnLibusb, ListsTheNoGlassesOfThisMachine) {
    const std::uint64_t service = make(kGlassesServiceNew);
    EXPECT_EQ(call(kGetConnectedDevices, on(service)), wire("00 00000000"));
}

TEST(GlassesServiceOnLibusb, ListenersStartTheirWatchesAndPostNothingYet) {
    const std::uint64_t service = make(kGlassesServiceNew);
    const std::int64_t first = new_port();
    const std::int64_t second = new_port();
    retain(UiHandle::GlassesService, service);
    EXPECT_EQ(call(kSetListener, on(service).sink(first)), wire("00"));
    retain(UiHandle::GlassesService, service);
    EXPECT_EQ(call(kSetListener, on(service).sink(second)), wire("00"));
    // A watch that failed to start would have ended its stream before the
    // reply; both are open, and the earlier one kept its stream.
    EXPECT_FALSE(has_item(first));
    EXPECT_FALSE(has_item(second));
    EXPECT_EQ(call(kGetConnectedDevices, on(service)), wire("00 00000000"));
}

}  // namespace
}  // namespace luskoxr_native::test_support
