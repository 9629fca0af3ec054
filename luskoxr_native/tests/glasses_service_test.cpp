// The glasses service on a scripted USB bus, called through its rows as the
// user interface calls them.
#include "api/services/glasses_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "api/codec/value_codecs.hpp"
#include "api/codec/wire_writer.hpp"
#include "api/functions/function_groups.hpp"
#include "api/functions/service_handles.hpp"
#include "api/runtime/call_handler.hpp"
#include "api/runtime/dispatcher.hpp"
#include "common_skf/captured_logs.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "platform/fake/fake_usb_devices.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using common_skf::CapturedLog;
using common_skf::LogLevel;
using fake::PostRecorder;
using glasses_drivers::ArDeviceType;
using platform::UsbDevice;
using test_support::bytes_of;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;
using Devices = std::vector<ArDevice>;

constexpr std::int32_t kGetConnectedDevices = 15;
constexpr std::int32_t kSetListener = 17;
// Log records are compared whole, target included, so this must equal the target the service logs
// under.
constexpr std::string_view kTarget = "luskoxr_native::api::services::glasses_service";
constexpr std::string_view kEnded = "USB hotplug watcher stream ended.";

// Bus 1 address 5, and so on: the instance is bus × 256 + address.
constexpr UsbDevice kXrealAir{.vendor_id = 0x3318, .product_id = 0x0424, .instance = 0x0105};
// Shares its product id with kXrealAir but not its vendor id, which is what lets a test show that
// the product alone decides.
constexpr UsbDevice kOtherXreal{.vendor_id = 0x1234, .product_id = 0x0424, .instance = 0x0106};
constexpr UsbDevice kRokid{.vendor_id = 0x04D2, .product_id = 0x0001, .instance = 0x0201};
constexpr UsbDevice kKeyboard{.vendor_id = 0x046D, .product_id = 0xC31C, .instance = 0x0107};

// The entry the service should hold for a device. The kind is dereferenced unchecked, so pass
// recognised glasses and not kKeyboard. Note that glasses_kind_from_ids takes the product id
// before the vendor id.
ArDevice listed(const UsbDevice& device) {
    return ar_device_from_usb(
        device, *glasses_drivers::glasses_kind_from_ids(device.product_id, device.vendor_id));
}

// Builds the expected message with the library's own codec, so a codec mistake would appear on
// both sides of a comparison. The first test below pins the bytes by hand to cover that.
Bytes item_of(const Devices& devices) {
    WireWriter item;
    write_value(item, devices);
    return bytes_of(item.bytes());
}

Bytes error_item(std::string_view text) {
    WireWriter item(ReplyKind::Error);
    item.write_text(text);
    return bytes_of(item.bytes());
}

CapturedLog info(std::string message) {
    return {LogLevel::Info, std::string(kTarget), std::move(message)};
}

// Drives the service through its dispatcher rows, with a fake bus in place of USB and a recorder
// in place of the ports. Member order matters: the service refers to usb and calls, and the
// dispatcher is built from calls and rows, so those are declared first and destroyed later.
class GlassesServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder.install();
        service_id = handle_table<GlassesService>().insert(
            std::make_shared<LockedObject<GlassesService>>(usb, calls));
    }
    void TearDown() override {
        // The watches end before the join, so that watchers still waiting for events can finish
        // instead of holding it up.
        usb.end_watches();
        (void)handle_table<GlassesService>().release(service_id);
        calls.join();
    }

    // A call on the service, with the reference the user interface gives it.
    Bytes call(std::int32_t id, const Bytes& more = {}) {
        // A call uses up one reference. Without this one it would spend the reference that SetUp
        // created and TearDown releases.
        EXPECT_TRUE(handle_table<GlassesService>().retain(service_id));
        Bytes arguments(8);
        // The handle id is the first argument, eight bytes in the machine's own order; whatever
        // the function takes besides follows it.
        std::memcpy(arguments.data(), &service_id, 8);
        arguments.insert(arguments.end(), more.begin(), more.end());
        // Allocated with malloc and not freed here, because dispatch is handed the buffer along
        // with its size.
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(arguments.size()));
        std::memcpy(buffer, arguments.data(), arguments.size());
        const auto size = static_cast<std::int32_t>(arguments.size());
        const std::int64_t reply_port = recorder.new_port();
        dispatcher.dispatch(id, reply_port, buffer, size, size);
        // FF stands for no message at all. It matches none of the replies expected here, so a
        // missing reply fails the comparison and does not touch an empty optional.
        return recorder.next(reply_port).value_or(wire("FF"));
    }
    Bytes connected_devices() { return call(kGetConnectedDevices); }
    // A new stream with a watcher behind it.
    std::int64_t listen() {
        const std::int64_t stream = recorder.new_port();
        WireWriter sink;
        // A sink travels as the decimal text of its port number.
        sink.write_text(std::to_string(stream));
        const Bytes bytes(sink.bytes().begin() + 1, sink.bytes().end());  // no kind byte
        EXPECT_EQ(call(kSetListener, bytes), wire("00"));
        return stream;
    }
    Bytes next(std::int64_t stream) { return recorder.next(stream).value_or(wire("FF")); }
    // Every message of both streams up to and with their ends.
    std::vector<Bytes> rest_of(std::initializer_list<std::int64_t> streams) {
        std::vector<Bytes> items;
        for (const std::int64_t stream : streams) {
            // Stops at the end message 02, or at FF when nothing more arrives, so a stream that
            // never ends cannot loop forever. Streams are drained one after the other, so the
            // items are grouped by stream and not by time.
            do {
                items.push_back(next(stream));
            } while (items.back() != wire("02") && items.back() != wire("FF"));
        }
        return items;
    }
    // Two watchers see one event, then their watches end.
    std::vector<Bytes> two_watchers_see(const platform::UsbEvent& event) {
        // Both watchers must be listening before the event is sent, or the later one would miss
        // it.
        const std::int64_t first = listen();
        const std::int64_t second = listen();
        // The variant's type picks the overload of send, which turns the event into an arrival or
        // a removal on the fake bus.
        std::visit([this](const auto& e) { send(e); }, event);
        usb.end_watches();
        return rest_of({first, second});
    }
    void send(const platform::usb_event::Arrived& e) { usb.arrive(e.device); }
    void send(const platform::usb_event::Removed& e) { usb.remove(e.instance); }

    // Shared by the whole process, so tests take new ports from it and do not rely on fixed
    // numbers.
    PostRecorder& recorder = PostRecorder::instance();
    common_skf::CapturedLogs logs;
    platform::fake::FakeUsbDevices usb;
    CallHandler calls{{.workers = 2, .runtime = 2}};
    const std::vector<CallFunction> rows = glasses_service_functions();
    Dispatcher dispatcher{calls, rows};
    std::uint64_t service_id = 0;
};

TEST_F(GlassesServiceTest, AnArrivingXrealAirIsLoggedAndPostedWithTheWholeList) {
    const std::int64_t stream = listen();
    usb.arrive(kXrealAir);
    const Bytes item = next(stream);
    // Written out by hand: 0x16 is the 22 characters of the id and 0x0D the 13 of the name. The
    // ids are little-endian, so 1833 is 0x3318 or 13080, and 2404 is 0x0424 or 1060. The 261 is
    // the instance 0x0105.
    EXPECT_EQ(item,
              wire(R"x(00 01000000 16000000 "DeviceId(DevInst(261))" 0D000000 "Xreal (#1060)")x"
                   R"x( 05000000 "Xreal" 1833 2404 01000000)x"));
    EXPECT_EQ(item, item_of({ArDevice{.id = "DeviceId(DevInst(261))",
                                      .name = "Xreal (#1060)",
                                      .device_type_name = "Xreal",
                                      .vendor_id = 13080,
                                      .product_id = 1060,
                                      .device_type = ArDeviceType::Xreal}}));
    // Read as soon as the item has arrived, so this also needs the service to log before it posts.
    EXPECT_EQ(logs.records(), std::vector{info("Device Connected (ID: DeviceId(DevInst(261)))")});
}

TEST_F(GlassesServiceTest, XrealIsKnownByItsProductAloneAndRokidByItsVendor) {
    const std::int64_t stream = listen();
    const struct {
        UsbDevice device;
        ArDeviceType type;
        const char* name;
    } cases[] = {{kOtherXreal, ArDeviceType::Xreal, "Xreal (#1060)"},
                 {kRokid, ArDeviceType::Rokid, "Rokid (#1)"}};
    // Grows with each case, because a message carries the whole list and not just the new device.
    Devices expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usb.arrive(c.device);
        expected.push_back({.id = fmt::format("DeviceId(DevInst({}))", c.device.instance),
                            .name = c.name,
                            .device_type_name = glasses_drivers::ar_device_type_name(c.type),
                            .vendor_id = c.device.vendor_id,
                            .product_id = c.device.product_id,
                            .device_type = c.type});
        EXPECT_EQ(next(stream), item_of(expected));
    }
}

TEST_F(GlassesServiceTest, OtherDevicesAndRemovalsOfUnlistedOnesChangeNothing) {
    const std::int64_t stream = listen();
    usb.arrive(kKeyboard);
    usb.remove(kKeyboard.instance);
    // An instance that never arrived, where the keyboard did arrive but was not listed.
    usb.remove(0x0999);
    usb.arrive(kXrealAir);  // one watcher takes events in order: this posts first
    EXPECT_EQ(next(stream), item_of({listed(kXrealAir)}));
    // Compared as a whole list, so a log line for the keyboard or for either removal would fail
    // it.
    EXPECT_EQ(logs.records(), std::vector{info("Device Connected (ID: DeviceId(DevInst(261)))")});
}

TEST_F(GlassesServiceTest, ARemovalPostsTheListWithoutTheDeviceAndTheOthersInOrder) {
    const std::int64_t stream = listen();
    for (const auto& device : {kXrealAir, kRokid, kOtherXreal}) {
        usb.arrive(device);
        (void)next(stream);
    }
    // The middle one of the three, so the check also shows that its neighbours keep their order.
    // Its instance 0x0201 is the 513 in the log line.
    usb.remove(kRokid.instance);
    EXPECT_EQ(next(stream), item_of({listed(kXrealAir), listed(kOtherXreal)}));
    EXPECT_EQ(logs.records().back(), info("ArDevice Disconnected: DeviceId(DevInst(513))"));
}

TEST_F(GlassesServiceTest, AnArrivalAlreadyListedAddsNothingAndTheWatcherGoesOn) {
    usb.set_devices({kXrealAir});
    // This call is what fills the stored list. Without it the arrival below would be new and would
    // be posted.
    EXPECT_EQ(connected_devices(), item_of({listed(kXrealAir)}));
    const std::int64_t stream = listen();
    usb.arrive(kXrealAir);
    usb.arrive(kRokid);
    // The first message already holds both devices, which proves that the repeated arrival posted
    // nothing and that the watcher still handled the next one.
    EXPECT_EQ(next(stream), item_of({listed(kXrealAir), listed(kRokid)}));
    EXPECT_EQ(logs.records(), std::vector{info("Device Connected (ID: DeviceId(DevInst(513)))")});
}

TEST_F(GlassesServiceTest, OfTwoWatchersOnlyTheFirstAppliesARemoval) {
    usb.set_devices({kXrealAir, kRokid});
    EXPECT_EQ(connected_devices(), item_of({listed(kXrealAir), listed(kRokid)}));
    const auto items = two_watchers_see(platform::usb_event::Removed{kXrealAir.instance});
    // The watchers share one stored list, so whichever handles the removal first changes it and
    // posts, and the other finds nothing to remove. Which stream gets the list is not fixed, hence
    // the count over both.
    EXPECT_EQ(std::ranges::count(items, item_of({listed(kRokid)})), 1);
    EXPECT_EQ(items.size(), 5U) << "one list, an end item and an end on each stream";
    EXPECT_EQ(
        std::ranges::count(logs.records(), info("ArDevice Disconnected: DeviceId(DevInst(261))")),
        1);
}

TEST_F(GlassesServiceTest, OfTwoWatchersOnlyTheFirstListsAnArrival) {
    const auto items = two_watchers_see(platform::usb_event::Arrived{kXrealAir});
    EXPECT_EQ(std::ranges::count(items, item_of({listed(kXrealAir)})), 1);
    EXPECT_EQ(items.size(), 5U) << "one list, an end item and an end on each stream";
    // Only one entry: an enumeration that fails answers the stored list.
    usb.set_enumeration_error(platform::PlatformError{"Input/Output Error"});
    EXPECT_EQ(connected_devices(), item_of({listed(kXrealAir)}));
}

TEST_F(GlassesServiceTest, AnEnumerationReplacesTheStoredListAndOnlyAFailureKeepsIt) {
    // The steps build on each other, since a failing one must answer what the step before it
    // stored. An empty vector is a successful enumeration that found nothing, which clears the
    // list, while nullopt is a failure, which keeps it.
    const struct {
        const char* name;
        std::optional<std::vector<UsbDevice>> present;  // absent: the enumeration fails
        Devices answer;
    } steps[] = {
        {"one", std::vector{kRokid}, {listed(kRokid)}},
        {"two and a keyboard, in order",
         std::vector{kOtherXreal, kKeyboard, kXrealAir},
         {listed(kOtherXreal), listed(kXrealAir)}},
        {"a failure keeps them", std::nullopt, {listed(kOtherXreal), listed(kXrealAir)}},
        {"unplugged: none", std::vector<UsbDevice>{}, {}},
        {"a failure keeps none", std::nullopt, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.present) {
            // The error stays set until it is cleared, so a step that should succeed after a
            // failing one has to remove it.
            usb.set_enumeration_error(std::nullopt);
            usb.set_devices(*step.present);
        } else {
            usb.set_enumeration_error(platform::PlatformError{"Input/Output Error"});
        }
        EXPECT_EQ(connected_devices(), item_of(step.answer));
    }
}

TEST_F(GlassesServiceTest, TheWatchsEndIsLoggedPostedAndEndsTheStream) {
    const std::int64_t stream = listen();
    usb.arrive(kXrealAir);
    // Ended straight after the arrival, without waiting for its item, so the reads below also show
    // that events already queued are handled before the end.
    usb.end_watches();
    EXPECT_EQ(next(stream), item_of({listed(kXrealAir)}));
    EXPECT_EQ(next(stream), error_item(kEnded));
    EXPECT_EQ(next(stream), wire("02"));
    EXPECT_EQ(usb.live_watches(), 0U) << "the watch goes before the stream ends";
    EXPECT_EQ(logs.records().back(), info(std::string(kEnded)));
}

TEST_F(GlassesServiceTest, AWatchThatCannotStartIsLoggedAndEndsTheStreamWithNoItem) {
    usb.set_watch_failure(platform::PlatformError{"Operation not supported"});
    const std::int64_t stream = listen();  // answers 00
    // The end comes first, with no error item ahead of it, unlike a watch that started and then
    // ended. The reason is found in the log alone.
    EXPECT_EQ(next(stream), wire("02"));
    EXPECT_EQ(recorder.pending(stream), 0U);
    EXPECT_EQ(logs.records(), std::vector<CapturedLog>({{LogLevel::Error, std::string(kTarget),
                                                         "Failed to start USB device watcher: "
                                                         "Operation not supported"}}));
}

TEST_F(GlassesServiceTest, AListenerThatIsGoneLeavesTheWatcherKeepingTheList) {
    const std::int64_t stream = listen();
    // Posts to this port now fail, so next cannot be used to wait for them and the attempts are
    // counted instead.
    recorder.refuse(stream);
    usb.arrive(kXrealAir);
    usb.end_watches();
    // The list, the end item and the end: each tried once.
    for (int i = 0; i < 500 && recorder.calls(stream) < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(recorder.calls(stream), 3U);
    usb.set_enumeration_error(platform::PlatformError{"Input/Output Error"});
    EXPECT_EQ(connected_devices(), item_of({listed(kXrealAir)}));
}

// With a single runtime thread, a watcher that blocked it while waiting for events would keep all
// other work there from running. The service is used directly here, without handles or the
// dispatcher.
TEST(GlassesServiceRuntime, AnIdleWatcherLeavesTheOnlyRuntimeThreadFree) {
    PostRecorder::instance().install();
    platform::fake::FakeUsbDevices usb;
    CallHandler calls({.workers = 1, .runtime = 1});
    GlassesService service(usb, calls);
    const std::int64_t stream = PostRecorder::instance().new_port();
    service.set_listener(ArDeviceListSink(UiStreamSink(stream)));

    std::promise<void> ran;
    // This job can run only if the idle watcher has given the thread back; otherwise the wait
    // below runs out after 5 seconds.
    asio::post(calls.async_call_runtime(), [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    usb.arrive(kXrealAir);
    EXPECT_EQ(PostRecorder::instance().next(stream), item_of({listed(kXrealAir)}));
    // Ended before the join, while the bus and the service that the watcher uses are still alive.
    usb.end_watches();
    calls.join();
}

}  // namespace
}  // namespace luskoxr_native
