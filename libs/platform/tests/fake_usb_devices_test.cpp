/*
 * Runs a scripted USB bus that answers enumerations and feeds arrivals and removals to its open
 * watches. Each watch has a queue of its own, which starts empty and ends as disconnected. Errors
 * for enumerating and for watching are set separately, and neither disturbs what was set up
 * before.
 */
#include "platform/fake/fake_usb_devices.hpp"

#include <gtest/gtest.h>

namespace platform::fake {
namespace {

const UsbDevice kGlasses{.vendor_id = 0x3318, .product_id = 0x0424, .instance = 0x0105};
const UsbDevice kKeyboard{.vendor_id = 0x046D, .product_id = 0xC31C, .instance = 0x0203};

TEST(FakeUsbDevices, EnumerationAnswersTheScriptedListOrItsError) {
    FakeUsbDevices bus;
    EXPECT_EQ(bus.enumerate(), std::vector<UsbDevice>{});
    bus.set_devices({kGlasses, kKeyboard});
    // The error hides the scripted list without erasing it; clearing the error below brings both
    // devices back.
    bus.set_enumeration_error(PlatformError{"Input/Output Error"});
    EXPECT_EQ(bus.enumerate().error().message, "Input/Output Error");
    bus.set_enumeration_error(std::nullopt);
    EXPECT_EQ(bus.enumerate(), (std::vector<UsbDevice>{kGlasses, kKeyboard}));
}

TEST(FakeUsbDevices, EveryOpenWatchGetsTheEventsInOrderThenItsEnd) {
    FakeUsbDevices bus;
    bus.arrive(kKeyboard);  // before any watch: nobody hears it
    auto first = bus.watch();
    auto second = bus.watch();
    ASSERT_TRUE(first && second);
    bus.arrive(kGlasses);
    bus.remove(kGlasses.instance);
    bus.end_watches();
    bus.arrive(kKeyboard);  // after the end: lost
    for (auto* watch : {first->get(), second->get()}) {
        // Draining the first watch takes nothing from the second, so both passes expect the same
        // events.
        auto& events = watch->events();
        EXPECT_EQ(events.try_recv(), UsbEvent(usb_event::Arrived{kGlasses}));
        EXPECT_EQ(events.try_recv(), UsbEvent(usb_event::Removed{kGlasses.instance}));
        // Events queued before the end stay readable; Disconnected shows only once they are
        // drained.
        EXPECT_EQ(events.try_recv().error(), channels::TryRecvError::Disconnected);
    }
    // An ended watch still counts as live until its owner drops it.
    EXPECT_EQ(bus.live_watches(), 2U);
    first->reset();
    EXPECT_EQ(bus.live_watches(), 1U);
}

TEST(FakeUsbDevices, AStartFailureRefusesLaterWatchesOnly) {
    FakeUsbDevices bus;
    auto open = bus.watch();
    ASSERT_TRUE(open);
    bus.set_watch_failure(
        PlatformError{"Operation not supported or unimplemented on this platform"});
    EXPECT_EQ(bus.watch().error().message,
              "Operation not supported or unimplemented on this platform");
    EXPECT_EQ(bus.live_watches(), 1U);
    // The failure concerns new watches only, so the one opened earlier must still hear this
    // removal.
    bus.remove(7);
    EXPECT_EQ((*open)->events().try_recv(), UsbEvent(usb_event::Removed{7}));
}

TEST(FakeUsbDevices, AWatchMayOutliveItsBus) {
    std::unique_ptr<UsbWatch> watch;
    {
        FakeUsbDevices bus;
        // The bus is destroyed at the end of this block while the watch lives on, so the watch
        // cannot depend on it.
        watch = std::move(*bus.watch());
    }
    EXPECT_EQ(watch->events().try_recv().error(), channels::TryRecvError::Disconnected);
}

}  // namespace
}  // namespace platform::fake
