// The libusb back end on this machine. No device needs to be attached, and
// none can be plugged in by a test: these check the start-up. A machine
// whose libusb has no hotplug capability fails them.
#include "platform/linux/libusb_devices.hpp"

#include <gtest/gtest.h>

namespace platform::linux_os {
namespace {

TEST(LibusbDevices, EnumeratesWithoutOpeningAnything) {
    const auto devices = libusb_devices().enumerate();
    ASSERT_TRUE(devices) << devices.error().message;
    for (const auto& device : *devices) {
        EXPECT_GE(device.instance, 256U) << "bus numbers start at 1";
    }
}

TEST(LibusbDevices, WatchesStartSideBySideAndStopOneByOne) {
    auto& devices = libusb_devices();
    auto first = devices.watch();
    ASSERT_TRUE(first) << first.error().message;
    auto second = devices.watch();
    ASSERT_TRUE(second) << second.error().message;
    // Running, and reporting nothing of the devices present before the start.
    EXPECT_EQ((*first)->events().try_recv().error(), channels::TryRecvError::Empty);
    first->reset();
    EXPECT_EQ((*second)->events().try_recv().error(), channels::TryRecvError::Empty);
    auto third = devices.watch();
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ((*third)->events().try_recv().error(), channels::TryRecvError::Empty);
}

}  // namespace
}  // namespace platform::linux_os
