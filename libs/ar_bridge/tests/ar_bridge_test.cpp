/*
 * Runs ar_bridge_thread on a real thread against scripted glasses, an in-memory calibration store
 * and a fake clock. A test usually queues commands or scripts samples first, starts the thread,
 * drains the event channel until the thread drops its sender, and then joins. The call records
 * that the thread fills in have no lock, so they are read only after that join. The last test
 * replaces the scripted openers with the real factory functions over fake HID and TCP layers.
 */
#include "ar_bridge/ar_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/fatal_error.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/fake/fake_glasses.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "memory_calibration_store.hpp"
#include "platform/fake/fake_clock.hpp"

namespace ar_bridge {
namespace {

using glasses_drivers::ArDeviceType;
using glasses_drivers::GlassesPtr;
using glasses_drivers::GlassesResult;
using glasses_drivers::ImuSample;
using glasses_drivers::kNoArDeviceType;
using glasses_drivers::fake::FakeGlasses;
using glasses_drivers::fake::FakeGlassesScript;
using namespace fusion_event;

// Runs the bridge thread body against fake glasses and an in-memory store
// and joins it, so nothing outlives the test.
struct Bridge {
    // Shared with each FakeGlasses that the openers create, so a test can feed samples while the
    // thread runs and still read the call counts after the thread has ended.
    std::shared_ptr<FakeGlassesScript> script = std::make_shared<FakeGlassesScript>();
    fake::MemoryCalibrationRecords records;
    platform::fake::FakeClock clock;
    const char* model = "XREAL Air 2";
    bool kind_opens = true;
    bool any_opens = true;
    // Written by the bridge thread without a lock; read it, like detections, only after joining.
    std::vector<int> kinds_tried;
    int detections = 0;
    // The openers capture this, so a Bridge must stay where it was built. Members are initialized
    // in declaration order, which is why records and clock stand above env.
    BridgeEnv env{
        [this](ArDeviceType kind) -> GlassesResult<GlassesPtr> {
            // Recorded before the failure check, so a refused attempt shows up too.
            kinds_tried.push_back(static_cast<int>(kind));
            if (!kind_opens) {
                return tl::make_unexpected(glasses_drivers::HidError{"no such device"});
            }
            return std::make_unique<FakeGlasses>(model, script);
        },
        [this]() -> GlassesResult<GlassesPtr> {
            ++detections;
            if (!any_opens) {
                return tl::make_unexpected(glasses_drivers::NotFound{});
            }
            return std::make_unique<FakeGlasses>(model, script);
        },
        records.opener(),
        clock,
    };
    // The test keeps the receiver of this pair and the sender of the next one; start() moves the
    // opposite ends into the thread.
    std::pair<channels::Sender<FusionEvent>, channels::Receiver<FusionEvent>> events =
        channels::bounded_channel<FusionEvent>(kFusionEventCapacity);
    std::pair<channels::Sender<FusionCommand>, channels::Receiver<FusionCommand>> commands =
        channels::bounded_channel<FusionCommand>(kFusionCommandCapacity);
    std::thread thread;

    // Call at most once per Bridge, because it moves the thread's channel ends out of the pairs.
    void start(std::uint8_t kind) {
        // The lambda is mutable so that its captured ends can be moved on into the bridge. That
        // leaves the thread with the only event sender, and dropping it is what ends all_events().
        thread = std::thread(
            [this, kind, tx = std::move(events.first), rx = std::move(commands.second)]() mutable {
                ar_bridge_thread(env, std::move(tx), std::move(rx), kind);
            });
    }
    // A send into a full channel waits, so no more than kFusionCommandCapacity commands may be
    // queued before start(). A failed ASSERT_TRUE returns from this helper only, not from the
    // calling test.
    void command(FusionCommand c) { ASSERT_TRUE(commands.first.send(c)); }
    /// Every event until the thread has ended and dropped its senders.
    std::vector<FusionEvent> all_events() {
        std::vector<FusionEvent> out;
        // recv() waits while the thread is alive and fails only once the sender is gone and the
        // buffer is empty. A script that keeps the thread running would therefore hang this loop.
        while (auto e = events.second.recv()) {
            out.push_back(std::move(*e));
        }
        return out;
    }
    // Destroying a joinable std::thread calls std::terminate, so the thread has to be ended and
    // joined here. The script is finished and the receiver dropped first, because the thread could
    // be waiting on either one.
    ~Bridge() {
        script->finish();
        // A test that stopped early may leave the thread waiting on a full
        // event channel; without the receiver its sends fail and it ends.
        { auto gone = std::move(events.second); }
        // False if start() was never called or the test has already joined.
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// With no glasses there is nothing to disconnect from, so the error is the whole event stream.
TEST(ArBridge, NoGlassesSendsOneErrorAndEnds) {
    common_skf::CapturedLines lines;
    Bridge b;
    b.any_opens = false;
    b.start(kNoArDeviceType);
    EXPECT_EQ(b.all_events(), std::vector<FusionEvent>{Error{"GlassesError: Glasses not found"}});
    b.thread.join();
    EXPECT_TRUE(b.kinds_tried.empty());
    EXPECT_EQ(b.detections, 1);
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Starting ar_bridge"});
    // The store is opened under the model's name, so it is not touched until glasses have been
    // found.
    EXPECT_TRUE(b.records.opened.empty());
}

// Each of these values reaches the open-by-kind function once, and its failure leads to exactly
// one detection. Only kNoArDeviceType skips the first step.
TEST(ArBridge, AKindThatFailsFallsBackToDetection) {
    for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{200}}) {
        SCOPED_TRACE(int{kind});
        common_skf::CapturedLines lines;
        Bridge b;
        b.kind_opens = false;
        // Queued before the thread starts, so the thread ends without needing any scripted sample.
        b.command(FusionCommand::Shutdown);
        b.start(kind);
        EXPECT_EQ(b.all_events(),
                  (std::vector<FusionEvent>{GlassConnected{"XREAL Air 2"}, Calibrated{false},
                                            GlassDisconnected{"XREAL Air 2"}}));
        b.thread.join();
        EXPECT_EQ(b.kinds_tried, std::vector<int>{kind});
        EXPECT_EQ(b.detections, 1);
        EXPECT_EQ(b.records.opened, std::vector<std::string>{"calibration_data_XREAL_Air_2"});
    }
}

// SimulateError adds no event of its own: start, stop and reset account for the three events
// between Calibrated{true} and GlassDisconnected.
TEST(ArBridge, QueuedCommandsRunOnePerTurnBeforeAnyRead) {
    common_skf::CapturedLines lines;
    Bridge b;
    // A single nonzero component is enough to make the loaded record count as calibrated, hence
    // the Calibrated{true} after connecting.
    b.records.initial.gyro_bias = {0.1F, 0, 0};
    b.command(FusionCommand::StartCalibration);
    b.command(FusionCommand::SimulateError);
    b.command(FusionCommand::StopCalibration);
    b.command(FusionCommand::ResetCalibration);
    b.command(FusionCommand::Shutdown);
    b.start(static_cast<std::uint8_t>(ArDeviceType::Xreal));
    EXPECT_EQ(b.all_events(),
              (std::vector<FusionEvent>{GlassConnected{"XREAL Air 2"}, Calibrated{true},
                                        CalibrationStarted{true}, CalibrationStarted{false},
                                        Calibrated{false}, GlassDisconnected{"XREAL Air 2"}}));
    b.thread.join();
    // Five turns and no read: a turn that took a command does not go on to read the glasses.
    EXPECT_EQ(b.script->next_event_calls(), 0U);
    EXPECT_TRUE(b.script->released());
    EXPECT_EQ(b.detections, 0);
}

// The first sample only sets the time base, so two samples give one update. With connected,
// calibrated, error and disconnected that makes five events.
TEST(ArBridge, FirstReadErrorSendsErrorThenDisconnectedAndEnds) {
    common_skf::CapturedLines lines;
    Bridge b;
    b.model = "Rokid Max";
    b.script->push_event(ImuSample{0, {}, {1, 0, 0}});
    b.script->push_event(ImuSample{5'000, {}, {1, 0, 0}});
    b.script->push_error(glasses_drivers::HidError{"device gone"});
    b.script->push_event(ImuSample{10'000, {}, {1, 0, 0}});
    b.start(kNoArDeviceType);
    const auto events = b.all_events();
    ASSERT_EQ(events.size(), 5U);
    EXPECT_EQ(events[0], FusionEvent(GlassConnected{"Rokid Max"}));
    EXPECT_TRUE(std::holds_alternative<UpdateImu>(events[2]));
    EXPECT_EQ(events[3], FusionEvent(Error{"ReadError: HidError(device gone)"}));
    EXPECT_EQ(events[4], FusionEvent(GlassDisconnected{"Rokid Max"}));
    b.thread.join();
    // Two samples and the error; the sample queued behind the error is left unread.
    EXPECT_EQ(b.script->next_event_calls(), 3U);
    EXPECT_TRUE(b.script->released());
}

// A disconnected command channel must count as having no command, not as a reason to stop.
TEST(ArBridge, KeepsReadingWhenTheCommandSenderIsGone) {
    common_skf::CapturedLines lines;
    Bridge b;
    { auto gone = std::move(b.commands.first); }
    // Five samples from 0 to 40,000 µs give four steps and so four updates, at indexes 2 to 5.
    for (std::uint64_t t = 0; t <= 40'000; t += 10'000) {
        b.script->push_event(ImuSample{t, {}, {0, 1, 0}});
    }
    b.start(kNoArDeviceType);
    const auto events = b.all_events();
    ASSERT_EQ(events.size(), 8U);  // connected, calibrated, 4 updates, error, disconnected
    // An exhausted script answers the next read with PacketTimeout, which ends the thread like any
    // other read error.
    EXPECT_EQ(events[6], FusionEvent(Error{"ReadError: PacketTimeout"}));
}

TEST(ArBridge, GoesOnWhenTheEventReceiverIsGone) {
    common_skf::CapturedLines lines;
    common_skf::CapturedLogs logs;
    Bridge b;
    { auto gone = std::move(b.events.second); }
    // Without this, an empty script would end the thread with a read error, possibly before it saw
    // the Shutdown.
    b.script->set_wait_when_empty(true);
    b.start(kNoArDeviceType);
    b.script->push_event(ImuSample{0, {}, {0, 1, 0}});
    b.script->push_event(ImuSample{5'000, {}, {0, 1, 0}});
    b.command(FusionCommand::Shutdown);
    // If the thread is already waiting inside a read, this sample lets the read return, so that
    // the next turn can take the Shutdown.
    b.script->push_event(ImuSample{10'000, {}, {0, 1, 0}});
    b.thread.join();
    EXPECT_TRUE(b.script->released());
    std::vector<common_skf::CapturedLog> errors;
    for (const auto& r : logs.records()) {
        if (r.level == common_skf::LogLevel::Error) {
            errors.push_back(r);
        }
    }
    // How many samples are read before the Shutdown depends on timing, but the list does not:
    // failed sends of updates and of the disconnected event log no error.
    EXPECT_EQ(errors, (std::vector<common_skf::CapturedLog>{
                          {common_skf::LogLevel::Error, "ar_bridge",
                           "Error sending GlassConnected event: SendError(..)"},
                          {common_skf::LogLevel::Error, "ar_bridge",
                           "Error sending Calibrated event: SendError(..)"},
                      }));
}

// Sending is the only brake on the thread, so a full channel must also stop it from reading
// further samples.
TEST(ArBridge, AFullEventChannelStallsTheThreadUntilTheReceiverGoes) {
    common_skf::CapturedLines lines;
    Bridge b;
    for (std::uint64_t i = 0; i < 200; ++i) {
        b.script->push_event(ImuSample{i * 1000, {}, {0, 0, 1}});
    }
    b.start(kNoArDeviceType);
    // The thread stops at 64 undelivered events: connected, calibrated and
    // 62 updates, with the 64th read's update waiting to be sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls with a deadline, so a bridge that never fills the channel fails the expectation below
    // instead of hanging the test.
    while (b.events.second.size() < kFusionEventCapacity &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Leaves time for a wrong extra read to happen, which would show as more than 64 calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(b.events.second.size(), kFusionEventCapacity);
    // The first read sends nothing, reads 2 to 63 send the 62 updates, and read 64 is held up in
    // its send.
    EXPECT_EQ(b.script->next_event_calls(), 64U);
    // Take some and it goes on.
    std::vector<FusionEvent> taken;
    for (int i = 0; i < 10; ++i) {
        auto e = b.events.second.recv();
        ASSERT_TRUE(e);
        taken.push_back(*e);
    }
    EXPECT_EQ(taken[0], FusionEvent(GlassConnected{"XREAL Air 2"}));
    // Only an upper bound can be checked, since the thread refills the freed places while the test
    // looks.
    EXPECT_LE(b.events.second.size(), kFusionEventCapacity);
    { auto gone = std::move(b.events.second); }
    b.thread.join();  // unblocked by the receiver going away
    EXPECT_TRUE(b.script->released());
    // 200 samples plus the read that finds the script empty. Failed sends of updates do not stop
    // the thread; the read error does.
    EXPECT_EQ(b.script->next_event_calls(), 201U);
}

TEST(ArBridge, AStoreThatCannotBeRecreatedEndsTheThreadWithoutEvents) {
    common_skf::CapturedLines lines;
    Bridge b;
    // Replaced before start(), so the thread never sees the in-memory opener.
    b.env.open_store = [](const std::string&) -> std::unique_ptr<CalibrationStore> {
        throw common_skf::FatalError("failed to initialize persistent data: Filesystem(..)");
    };
    b.start(kNoArDeviceType);
    // Not even GlassConnected is sent, so the store has to be opened before the connection is
    // announced.
    EXPECT_TRUE(b.all_events().empty());
    b.thread.join();
    EXPECT_TRUE(b.script->released());
    // The error's text arrives as an output line. If the exception left the thread function,
    // std::terminate would end the whole test program.
    EXPECT_EQ(lines.out(),
              (std::vector<std::string>{"Starting ar_bridge",
                                        "failed to initialize persistent data: Filesystem(..)"}));
}

TEST(ArBridge, ThroughTheRealFactoryAWrongKindEndsInDetection) {
    common_skf::CapturedLines lines;
    glasses_drivers::fake::FakeHidApi api;
    glasses_drivers::HidContext hid(api);
    glasses_drivers::fake::FakeTcpConnector tcp;
    platform::fake::FakeClock clock;
    glasses_drivers::GlassesEnv glasses_env{hid, tcp, clock, {}};
    fake::MemoryCalibrationRecords records;
    // The openers capture the fakes by reference, which works because run_once joins its thread
    // before returning.
    BridgeEnv env{
        [&](ArDeviceType kind) { return glasses_drivers::new_glasses(kind, glasses_env); },
        [&] { return glasses_drivers::any_glasses(glasses_env); },
        records.opener(),
        clock,
    };
    const auto run_once = [&](std::uint8_t kind) {
        auto [tx, rx] = channels::bounded_channel<FusionEvent>(kFusionEventCapacity);
        auto [ctx, crx] = channels::bounded_channel<FusionCommand>(kFusionCommandCapacity);
        // The moves give the thread the only event sender, so the loop below can end. ctx stays in
        // run_once, which keeps the command channel connected but empty.
        std::thread thread([&, kind, tx = std::move(tx), crx = std::move(crx)]() mutable {
            ar_bridge_thread(env, std::move(tx), std::move(crx), kind);
        });
        std::vector<FusionEvent> events;
        while (auto e = rx.recv()) {
            events.push_back(std::move(*e));
        }
        thread.join();
        return events;
    };

    EXPECT_EQ(run_once(kNoArDeviceType),
              std::vector<FusionEvent>{Error{"GlassesError: Glasses not found"}});

    // Only a Rokid is attached; asked for a Viture, the bridge finds the
    // Rokid. Its empty script fails the first read.
    auto rokid = api.add_device(
        glasses_drivers::fake::hid_info(0x04D2, 0x162F, "/dev/hidraw4", 0, "Rokid Max"));
    // Opening a Viture fails because none is attached, and detection then reports the model that
    // is.
    const auto events = run_once(static_cast<std::uint8_t>(ArDeviceType::Viture));
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(events[0], FusionEvent(GlassConnected{"Rokid Max"}));
    EXPECT_EQ(events[1], FusionEvent(Calibrated{false}));
    // Only the start is compared, because the rest of the text comes from the HID layer.
    EXPECT_TRUE(std::get<Error>(events[2]).text.starts_with("ReadError: HidError("));
    EXPECT_EQ(events[3], FusionEvent(GlassDisconnected{"Rokid Max"}));
    EXPECT_TRUE(rokid->closed);
    EXPECT_TRUE(tcp.connects.empty());
}

}  // namespace
}  // namespace ar_bridge
