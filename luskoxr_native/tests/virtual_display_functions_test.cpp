// The virtual display functions driven from outside, against a fake driver
// in the runtime folder this program makes for itself. The library's worker
// and its driver connection live as long as the process, so each case needs
// a process of its own, as CTest runs them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver_ipc/fake/fake_driver.hpp"
#include "test_support/temp_folder.hpp"
#include "ui_caller.hpp"
#include "ui_process.hpp"
#include "ui_wire.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native::test_support {
namespace {

using driver_ipc::fake::DriverScript;
using driver_ipc::fake::DriverStep;
using driver_ipc::fake::FakeDriver;
using namespace std::chrono_literals;

constexpr std::int32_t kAdd = 25;
constexpr std::int32_t kCheckDriver = 26;
constexpr std::int32_t kListIds = 27;
constexpr std::int32_t kNew = 28;
constexpr std::int32_t kRemoveAll = 29;
constexpr std::int32_t kRemove = 30;

const std::string kStateRequest = R"("State")";
const std::string kNoMonitors = std::string(R"({"State":[]})") + '\x04';

// Set by main before the first test.
const char* runtime_folder = nullptr;

std::unique_ptr<FakeDriver> driver(std::vector<DriverScript> scripts) {
    return std::make_unique<FakeDriver>(std::filesystem::path(runtime_folder) / "virtualdisplaydriver",
                                        std::move(scripts));
}

// The frames the driver received on its first connection, once there are
// `count` of them (or after 10 s).
std::vector<std::string> first_frames(const FakeDriver& fake, std::size_t count) {
    for (int i = 0; i < 1000 && fake.frames(0).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fake.frames(0);
}

DriverScript answering_with(std::string state) {
    return {DriverStep::await_frame(), DriverStep::send(std::move(state))};
}

struct AddRequest {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t spare_number = 0;
    bool spare_flag = false;
    std::uint32_t refresh_rate = 60;
    std::string name = "Virtual";
};

ArgumentWriter add_arguments(std::uint64_t display, const AddRequest& request) {
    auto arguments = on(display);
    arguments.put(request.width)
        .put(request.height)
        .put(request.spare_number)
        .put(request.spare_flag)
        .put(request.refresh_rate)
        .text(request.name);
    return arguments;
}

// The worker and its connection belong to the process: a second case in
// the same process would meet the first one's.
class VirtualDisplayFunctions : public ::testing::Test {
  protected:
    void SetUp() override {
        static int cases_in_process = 0;
        ASSERT_EQ(++cases_in_process, 1) << "run each case in a process of its own, as CTest does";
    }

    // The user interface's reference rule: one more reference for each call
    // that passes the handle, one release after the last.
    Bytes call_on(std::uint64_t display, std::int32_t function, const Bytes& arguments) {
        retain(UiHandle::VirtualDisplay, display);
        return call(function, arguments);
    }
    std::int64_t dispatch_on(std::uint64_t display, std::int32_t function,
                             const Bytes& arguments) {
        retain(UiHandle::VirtualDisplay, display);
        const std::int64_t port = new_port();
        dispatch(function, port, arguments);
        return port;
    }
};

TEST_F(VirtualDisplayFunctions, ANewHandleCarriesItsIdAndSizeHint) {
    EXPECT_EQ(call(kNew), wire("00 0100000000000000 40000000"));
    EXPECT_EQ(call(kNew), wire("00 0200000000000000 40000000"));
}

TEST_F(VirtualDisplayFunctions, WithoutADriverEveryResultIsEmpty) {
    const std::uint64_t display = make(kNew);
    EXPECT_EQ(call_on(display, kAdd, add_arguments(display, {})), wire("00 00"));
    EXPECT_EQ(call_on(display, kCheckDriver, on(display)), wire("00 00"));
    EXPECT_EQ(call_on(display, kListIds, on(display)), wire("00 00000000"));
    EXPECT_EQ(call_on(display, kRemoveAll, on(display)), wire("00"));
    EXPECT_EQ(call_on(display, kRemove, on(display).put(std::uint32_t{2})), wire("00"));
    release(UiHandle::VirtualDisplay, display);
}

TEST_F(VirtualDisplayFunctions, AnAddedMonitorIsReportedAndListed) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t display = make(kNew);
    EXPECT_EQ(call_on(display, kAdd, add_arguments(display, {})), wire("00 01 02000000"));
    EXPECT_EQ(call_on(display, kCheckDriver, on(display)), wire("00 01"));
    EXPECT_EQ(call_on(display, kListIds, on(display)), wire("00 01000000 02000000"));
    release(UiHandle::VirtualDisplay, display);
    EXPECT_EQ(fake->connections(), 1U);
}

TEST_F(VirtualDisplayFunctions, MalformedArgumentsFailBeforeAnyCommandIsSent) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t display = make(kNew);
    Bytes truncated = add_arguments(display, {});
    truncated.resize(truncated.size() - 2);  // inside the name
    const struct {
        std::int32_t function;
        Bytes arguments;
    } cases[] = {
        {kAdd, truncated},
        {kRemove, on(display).put(std::uint32_t{2}).put(std::uint8_t{0})},
    };
    for (const auto& c : cases) {
        const Bytes reply = call_on(display, c.function, c.arguments);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], 3) << "a failure reply to function " << c.function;
    }
    // The worker takes commands in order: had either call sent one, the
    // driver would have been asked for its state and told of a change
    // before the Notify of this removal.
    EXPECT_EQ(call_on(display, kRemoveAll, on(display)), wire("00"));
    EXPECT_EQ(first_frames(*fake, 2), (std::vector<std::string>{kStateRequest, R"({"Notify":[]})"}));
    EXPECT_EQ(fake->connections(), 1U);
    release(UiHandle::VirtualDisplay, display);
}

TEST_F(VirtualDisplayFunctions, TwoHandlesShareTheMonitors) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t first = make(kNew);
    const std::uint64_t second = make(kNew);
    EXPECT_EQ(call_on(first, kAdd, add_arguments(first, {})), wire("00 01 02000000"));
    EXPECT_EQ(call_on(second, kListIds, on(second)), wire("00 01000000 02000000"));
    EXPECT_EQ(call_on(first, kListIds, on(first)), wire("00 01000000 02000000"));
    EXPECT_EQ(call_on(second, kRemove, on(second).put(std::uint32_t{2})), wire("00"));
    EXPECT_EQ(call_on(first, kListIds, on(first)), wire("00 00000000"));
    release(UiHandle::VirtualDisplay, first);
    release(UiHandle::VirtualDisplay, second);
}

TEST_F(VirtualDisplayFunctions, AListWaitsForTheAddBeforeItOnTheSameHandle) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::hold(),
                         DriverStep::send(kNoMonitors)}});
    const std::uint64_t display = make(kNew);
    const std::int64_t adding = dispatch_on(display, kAdd, add_arguments(display, {}));
    // The add is with the worker once the driver is asked for its state.
    for (int i = 0; i < 500 && fake->frames(0).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(fake->frames(0), std::vector<std::string>{kStateRequest});
    const std::int64_t listing = dispatch_on(display, kListIds, on(display));
    EXPECT_FALSE(next_item(listing, 50ms).has_value()) << "the list waits for the add's lock";
    fake->release();
    EXPECT_EQ(next_item(adding), wire("00 01 02000000"));
    EXPECT_EQ(next_item(listing), wire("00 01000000 02000000"));
    release(UiHandle::VirtualDisplay, display);
}

TEST_F(VirtualDisplayFunctions, TheSpareFieldsNeverReachTheDriver) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t display = make(kNew);
    const AddRequest plain{.spare_number = 0, .spare_flag = false};
    const AddRequest spare{.spare_number = 0xFFFFFFFF, .spare_flag = true};
    EXPECT_EQ(call_on(display, kAdd, add_arguments(display, plain)), wire("00 01 02000000"));
    EXPECT_EQ(call_on(display, kRemoveAll, on(display)), wire("00"));
    EXPECT_EQ(call_on(display, kAdd, add_arguments(display, spare)), wire("00 01 02000000"));
    const auto frames = first_frames(*fake, 4);
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[1], frames[3]);
    EXPECT_EQ(frames[1],
              R"({"Notify":[{"id":2,"name":"Virtual","enabled":true,"modes":[{"width":1920,)"
              R"("height":1080,"refresh_rates":[60]}]}]})");
    release(UiHandle::VirtualDisplay, display);
}

TEST_F(VirtualDisplayFunctions, ADriverOnceConnectedStaysInstalledAfterItWent) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t display = make(kNew);
    EXPECT_EQ(call_on(display, kCheckDriver, on(display)), wire("00 01"));
    fake.reset();
    EXPECT_EQ(call_on(display, kCheckDriver, on(display)), wire("00 01"));
    EXPECT_EQ(call_on(display, kAdd, add_arguments(display, {})), wire("00 00"));
    EXPECT_EQ(call_on(display, kListIds, on(display)), wire("00 01000000 02000000"));
    release(UiHandle::VirtualDisplay, display);
}

TEST_F(VirtualDisplayFunctions, CallsGoOnAnsweringAfterNotifiesToADriverGone) {
    auto fake = driver({answering_with(kNoMonitors)});
    const std::uint64_t display = make(kNew);
    EXPECT_EQ(call_on(display, kCheckDriver, on(display)), wire("00 01"));
    fake.reset();
    // Each add's Notify fails; a write that never ended would hold the
    // driver and the handle, and the calls after it would get no answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call_on(display, kAdd, add_arguments(display, {})), wire("00 00"));
    }
    EXPECT_EQ(call_on(display, kRemoveAll, on(display)), wire("00"));
    EXPECT_EQ(call_on(display, kListIds, on(display)), wire("00 00000000"));
    release(UiHandle::VirtualDisplay, display);
}

}  // namespace
}  // namespace luskoxr_native::test_support

int main(int argc, char** argv) {
    using namespace luskoxr_native::test_support;
    // Before any thread starts, so nothing reads the environment meanwhile.
    auto* runtime = new ::test_support::TempFolder;
    ::setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
    runtime_folder = runtime->path().c_str();
    const int status = run_ui_tests(argc, argv);
    delete runtime;
    end_ui_process(status);
}
