// The AR bridge service in process: a scripted bridge thread, recording
// pointer and sockets, the recording post function for the stream.

#include "api/services/ar_bridge_service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/ar_bridge_handlers/opentrack_udp.hpp"
#include "ar_bridge/ar_bridge.hpp"
#include "common_skf/captured_logs.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "luskoxr_native/fake/scripted_bridge.hpp"
#include "platform/fake/fake_udp_network.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using namespace std::chrono_literals;
using ar_bridge::FusionCommand;
using ar_bridge::FusionEvent;
using ar_bridge::Quat;
using ar_bridge::rotation_y;
using common_skf::LogLevel;
using fake::PostRecorder;
using fake::ScriptedBridgeThread;
using platform::DesktopPoint;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;
namespace event = ar_bridge::fusion_event;

// Kind for starts that ask for no particular glasses. Sent over the wire as an explicit kind, 7 is
// refused, so it cannot be taken for a caller's choice.
constexpr std::uint8_t kDetect = 7;

/// Pointer moves made on the loop's thread, read on the test's.
class PointerRecord {
  public:
    void add(DesktopPoint move) {
        const std::lock_guard lock(mutex_);
        moves_.push_back(move);
    }
    // Returns a copy made under the lock, so a test can compare it while the loop goes on adding
    // moves.
    std::vector<DesktopPoint> moves() const {
        const std::lock_guard lock(mutex_);
        return moves_;
    }
    void release() { ++released_; }
    /// Waits up to 5 s until `count` pointers were released.
    bool wait_released(int count) const {
        // Waits in 500 steps of 10 ms. The final comparison is for equality, so more releases than
        // `count` give false as well.
        for (int i = 0; i < 500 && released_ < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return released_ == count;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<DesktopPoint> moves_;
    std::atomic<int> released_ = 0;
};

// Hands its relative moves to a record shared with the test. The record outlives the pointer, so
// its destruction can still be counted after the loop has dropped it.
class RecordedPointer final : public platform::PointerControl {
  public:
    explicit RecordedPointer(std::shared_ptr<PointerRecord> record) : record_(std::move(record)) {}
    ~RecordedPointer() override { record_->release(); }
    // Each destruction counts as one release, so a copy would be counted a second time.
    RecordedPointer(const RecordedPointer&) = delete;
    RecordedPointer& operator=(const RecordedPointer&) = delete;
    DesktopPoint virtual_desktop_origin() override { return {}; }
    // Succeeds without leaving a trace: the tests look at relative moves.
    tl::expected<void, platform::PlatformError> move_to(std::int32_t, std::int32_t) override {
        return {};
    }
    tl::expected<void, platform::PlatformError> move_by(std::int32_t dx, std::int32_t dy) override {
        record_->add({dx, dy});
        return {};
    }

  private:
    std::shared_ptr<PointerRecord> record_;
};

/// A stream's Error item.
Bytes error_item(std::string_view text) {
    // An item starts with 00, then the variant in four bytes, low byte first. The text follows
    // with its length in the same form: "ReadError: X" has 12 characters, so 0C 00 00 00 comes
    // before it.
    Bytes item = wire("00 06000000");
    const auto length = static_cast<std::uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) {
        item.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    item.insert(item.end(), text.begin(), text.end());
    return item;
}

// Reads the two low bytes of the variant, enough for the small numbers used here: 00 03 00 00 00
// gives 3. The closing item 02 and items that are too short give -1.
int variant_of(const Bytes& item) {
    return item.size() >= 5 && item[0] == 0 ? item[1] | (item[2] << 8) : -1;
}

// Joins one service to the scripted thread, the recording pointer and the fake network. The loop
// calls back into this object from its own thread, which is why the flag and the counter used
// there are atomic, and why the loop must end before the members go.
class ArBridge : public ::testing::Test {
  protected:
    void SetUp() override { recorder.install(); }

    BridgeLoopEnv env() {
        return {bridge.starter(),
                [this]() -> tl::expected<std::unique_ptr<platform::PointerControl>,
                                         platform::PlatformError> {
                    // Looked up anew for each pointer asked for, so a test can switch it between
                    // two start commands.
                    if (!simulator_possible) {
                        return tl::make_unexpected(platform::PlatformError{"no display"});
                    }
                    ++simulators_made;
                    return std::make_unique<RecordedPointer>(pointer);
                },
                network.opener()};
    }
    // Made on first use, so that a test can put in a service with another environment before
    // anything else asks for one.
    ArBridgeService& service() {
        if (!service_) {
            service_.emplace(env());
        }
        return *service_;
    }
    /// A service with a stream and a started driver; its bridge thread.
    ScriptedBridgeThread& started() {
        // The stream has to be there before the start, which otherwise logs an error and starts no
        // thread.
        service().tx.emplace(UiStreamSink(port));
        start_ar_driver(service(), kDetect);
        // Takes the newest thread. With no start at all the index stays 0 instead of wrapping
        // round, and the check below reports the null pointer.
        auto* thread = bridge.thread(bridge.starts() == 0 ? 0 : bridge.starts() - 1);
        EXPECT_NE(thread, nullptr);
        return *thread;
    }

    // Leaves out records of other targets, so that tests can compare the whole list of messages
    // exactly.
    std::vector<std::string> logged() const {
        std::vector<std::string> messages;
        for (const auto& record : logs.records()) {
            if (record.target == kArBridgeServiceLogTarget) {
                messages.push_back(record.message);
            }
        }
        return messages;
    }
    /// Waits up to 5 s for a message of the service that starts with `prefix`.
    bool wait_for_log(std::string_view prefix) const {
        for (int i = 0; i < 500; ++i) {
            const auto messages = logged();
            if (std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.starts_with(prefix); })) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    /// Sends the events and then a progress marker, and waits until the
    /// marker is posted: the loop has taken every event before it.
    void send_and_sync(ScriptedBridgeThread& thread, std::vector<FusionEvent> events,
                       float marker = 0.5F) {
        // The marker goes last in the same batch, and the loop takes events in order. Progress is
        // variant 0, so the events before it must hold no progress of their own, or the wait would
        // end too early.
        events.push_back(event::CalibrationProgress{marker});
        thread.send(std::move(events));
        // Items posted before the marker are used up here and cannot be read from the port
        // afterwards.
        while (auto item = recorder.next(port)) {
            if (variant_of(*item) == 0) {
                return;
            }
        }
        ADD_FAILURE() << "the marker was not posted";
    }

    common_skf::CapturedLogs logs;
    PostRecorder& recorder = PostRecorder::instance();
    // The recorder is shared by the whole process. A port of its own keeps each test's items apart
    // from those of the others.
    const std::int64_t port = recorder.new_port();
    fake::ScriptedBridge bridge;
    platform::fake::FakeUdpNetwork network;
    std::shared_ptr<PointerRecord> pointer = std::make_shared<PointerRecord>();
    std::atomic<bool> simulator_possible = true;
    std::atomic<int> simulators_made = 0;
    // Last, so it goes first: its loops end before the threads they use.
    std::optional<ArBridgeService> service_;
};

// Samples that turn by 0.0125 each, beginning with `from` itself. A fresh mouse handler takes its
// first sample as a starting point, so n samples give n - 1 moves; at sensitivity 1000 each move
// is 12 to the right.
std::vector<FusionEvent> turns(Quat from, int samples) {
    std::vector<FusionEvent> events;
    for (int i = 0; i < samples; ++i) {
        events.push_back(event::UpdateImu{from});
        from = from * rotation_y(0.0125F);
    }
    return events;
}

TEST_F(ArBridge, AStartWithoutAStreamStartsNothing) {
    start_ar_driver(service(), kDetect);
    EXPECT_EQ(logged(), std::vector<std::string>{"ArDriverService: tx is not available"});
    EXPECT_EQ(logs.records()[0].level, LogLevel::Error);
    // The missing stream is noticed before the bridge is started and before a sender is stored, so
    // a failed start leaves nothing to clean up.
    EXPECT_EQ(bridge.starts(), 0U);
    EXPECT_FALSE(service().bridge_command_sender.has_value());
}

TEST_F(ArBridge, CommandsWithoutADriverSayWhatIsMissing) {
    // The two kinds of command take different ways: these go to the loop, the fusion commands
    // below to the bridge thread. Each way has its own sender and so its own message.
    for (BridgeCommand command :
         {BridgeCommand{StartMouseHandler{{1000.0F}}}, BridgeCommand{StartUdpHandler{udp_config_default()}},
          BridgeCommand{StopMouseHandler{}}, BridgeCommand{StopUdpHandler{}}}) {
        EXPECT_EQ(send_bridge_command(service(), command).error(), "Sender is not available");
    }
    for (FusionCommand command : {FusionCommand::ResetCalibration, FusionCommand::StartCalibration,
                                  FusionCommand::StopCalibration}) {
        EXPECT_EQ(send_fusion_command(service(), command).error(), "ArBridge is not available");
    }
}

TEST_F(ArBridge, AStopSendsShutdownOnceAndASecondStopDoesNothing) {
    auto& thread = started();
    stop_ar_driver(service());
    // The first stop has taken both senders out of the service, so this one finds nothing to drop,
    // sends nothing and logs nothing.
    stop_ar_driver(service());
    ASSERT_TRUE(thread.wait_until_shut_down());
    EXPECT_EQ(thread.commands(), std::vector{FusionCommand::Shutdown});
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    // The loop logs on its own thread; the stop's lines come once, in order.
    auto drops = logged();
    // Lines of the loop may fall before, between or after those of the stop, so they are taken out
    // before the order is compared.
    std::erase_if(drops, [](const std::string& m) { return !m.starts_with("ArDriverService"); });
    EXPECT_EQ(drops, (std::vector<std::string>{"ArDriverService: dropping old bridge_command_sender",
                                               "ArDriverService: dropping old fusion_command_sender"}));
}

TEST_F(ArBridge, ASecondStartShutsTheFirstDownAndStartsWithoutOutputs) {
    auto& first = started();
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    ASSERT_TRUE(send_bridge_command(service(), StartUdpHandler{udp_config_default()}));
    // Commands are taken in order, so once the second is logged the loop has taken the first as
    // well.
    ASSERT_TRUE(wait_for_log("Received command: StartUdpHandler"));
    start_ar_driver(service(), 2);
    ASSERT_TRUE(first.wait_until_shut_down());
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    const auto messages = logged();
    // The shutdown closes the command channel and also makes the bridge thread report a
    // disconnection. The loop ends on whichever it sees first, so either line is right.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m == "Bridge channel closed: receiving on a closed channel" ||
               m == "Glass Disconnected: XREAL Air 2";
    }));

    auto* second = bridge.thread(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind(), 2);
    // With a mouse handler carried over, five samples would have made four moves.
    send_and_sync(*second, turns(Quat{}, 5));
    EXPECT_TRUE(pointer->moves().empty());
    // The count covers the first loop too. It was told to start the UDP handler but got no
    // orientation, so it had no reason to open a socket yet.
    EXPECT_EQ(network.opens_tried(), 0);
}

TEST_F(ArBridge, CalibrationCommandsReachTheBridgeThread) {
    auto& thread = started();
    ASSERT_TRUE(send_fusion_command(service(), FusionCommand::StartCalibration));
    ASSERT_TRUE(send_fusion_command(service(), FusionCommand::StopCalibration));
    ASSERT_TRUE(send_fusion_command(service(), FusionCommand::ResetCalibration));
    ASSERT_TRUE(thread.wait_for_commands(3));
    // The commands must arrive in the order sent, and no Shutdown may be among them while the
    // driver runs.
    EXPECT_EQ(thread.commands(),
              (std::vector{FusionCommand::StartCalibration, FusionCommand::StopCalibration,
                           FusionCommand::ResetCalibration}));
}

TEST_F(ArBridge, ANewSensitivityKeepsTheHandlerAndItsSample) {
    auto& thread = started();
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    // Commands and events reach the loop through separate channels. Without this wait the samples
    // could be handled before the command that is meant to act on them.
    ASSERT_TRUE(wait_for_log("Received command: StartMouseHandler(MouseEventHandlerConfig { "
                             "sensitivity: 1000.0 })"));
    send_and_sync(thread, turns(Quat{}, 2));
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{2000.0F}}));
    ASSERT_TRUE(wait_for_log("Received command: StartMouseHandler(MouseEventHandlerConfig { "
                             "sensitivity: 2000.0 })"));
    // The second and last sample sent by turns above, which the handler now holds as its previous
    // one.
    const Quat last = rotation_y(0.0125F);
    // A single sample can move the pointer only if the handler kept the earlier one. A new handler
    // would merely start from it.
    send_and_sync(thread, {event::UpdateImu{last * rotation_y(0.0125F)}});
    const PointerStep expected = head_mouse_move(last, last * rotation_y(0.0125F), 2000.0F);
    EXPECT_EQ(pointer->moves(),
              (std::vector<DesktopPoint>{{12, 0}, {expected.dx, expected.dy}}));
    // A turn of 0.0125 at 2000 comes to about 25, and rounding in the quaternions may leave 24.
    // The exact step is therefore computed above, and this bound only makes sure that it doubled.
    EXPECT_GE(expected.dx, 24);
    EXPECT_EQ(simulators_made, 1);
}

TEST_F(ArBridge, AStoppedMouseHandlerMovesNothingAndLetsGoOfItsPointer) {
    auto& thread = started();
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    ASSERT_TRUE(wait_for_log("Received command: StartMouseHandler"));
    send_and_sync(thread, turns(Quat{}, 2));
    ASSERT_EQ(pointer->moves(), (std::vector<DesktopPoint>{{12, 0}}));

    ASSERT_TRUE(send_bridge_command(service(), StopMouseHandler{}));
    ASSERT_TRUE(wait_for_log("Received command: StopMouseHandler"));
    // These samples carry on where the first two stopped, so a handler still at work would have
    // moved by 12 for each of them.
    send_and_sync(thread, turns(rotation_y(0.025F), 3));
    EXPECT_EQ(pointer->moves(), (std::vector<DesktopPoint>{{12, 0}}));
    // The loop destroys the pointer on its own thread, so the release is waited for rather than
    // read at once.
    EXPECT_TRUE(pointer->wait_released(1));

    // A new start makes a new handler, seeded afresh by its first sample.
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    // The log already holds the same line from the first start, so waiting for it would return at
    // once. The number of simulators made tells the two starts apart.
    for (int i = 0; i < 500 && simulators_made < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // The jump to 1.0 would show as a large move if the old sample had survived. One move of 12
    // shows that the first sample only set the starting point.
    send_and_sync(thread, turns(rotation_y(1.0F), 2));
    EXPECT_EQ(pointer->moves(), (std::vector<DesktopPoint>{{12, 0}, {12, 0}}));
    EXPECT_EQ(simulators_made, 2);
}

TEST_F(ArBridge, AMouseHandlerWithoutASimulatorIsTriedAgainLater) {
    auto& thread = started();
    simulator_possible = false;
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    ASSERT_TRUE(wait_for_log("Received command: StartMouseHandler"));
    // The failed attempt left no handler behind, so these samples have nowhere to go.
    send_and_sync(thread, turns(Quat{}, 3));
    EXPECT_TRUE(pointer->moves().empty());
    EXPECT_EQ(logged().size(), 1U);  // the command alone

    simulator_possible = true;
    // With no handler to update, the same command tries to open the pointer once more instead of
    // just changing a sensitivity.
    ASSERT_TRUE(send_bridge_command(service(), StartMouseHandler{{1000.0F}}));
    // Counts lines, since the text of this command is in the log already.
    for (int i = 0; i < 500 && logged().size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Seeded afresh: the first sample after it moves nothing.
    send_and_sync(thread, turns(rotation_y(1.0F), 2));
    EXPECT_EQ(pointer->moves(), (std::vector<DesktopPoint>{{12, 0}}));
}

TEST_F(ArBridge, AnErrorIsPostedAndEndsTheLoopBeforeTheDisconnection) {
    auto& thread = started();
    // Both events go out in one batch, so the disconnection is queued behind the error when the
    // loop ends. It must be neither logged nor posted.
    thread.send({event::Error{"ReadError: X"}, event::GlassDisconnected{"XREAL Air 2"}});
    EXPECT_EQ(recorder.next(port), error_item("ReadError: X"));
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    const auto messages = logged();
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0], "Error: ReadError: X");
    EXPECT_EQ(messages[1], "ArBridgeService Stopped");
    tl::expected<void, std::string> sent;
    // The loop logs that it stopped before its end of the command channel is gone, so the first
    // sends may still succeed. The condition stores each answer and goes on while it is a success.
    for (int i = 0; i < 100 && (sent = send_bridge_command(service(), StopMouseHandler{})); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sent.error(), "Error sending event");
    // Besides the error nothing was posted. The stream is not closed either, as the service still
    // holds its sink.
    EXPECT_EQ(recorder.pending(port), 0U);
}

TEST_F(ArBridge, BufferedEventsArePostedBeforeTheFusionChannelCloses) {
    auto& thread = started();
    thread.send({event::CalibrationProgress{0.25F}, event::CalibrationProgress{0.5F},
                 event::CalibrationProgress{0.75F}});
    // Closes the channel while some of the three events may still wait in it. Closing must not
    // discard them.
    thread.drop_event_sender();
    // The values as floats with the low byte first: 0.25 is 3E800000 and so reads 00 00 80 3E.
    for (const char* progress : {"0000803E", "0000003F", "0000403F"}) {
        EXPECT_EQ(recorder.next(port), wire(std::string("00 00000000 ") + progress));
    }
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    // The first line logged, so the events before it were posted without a message.
    EXPECT_EQ(logged()[0], "Fusion channel closed: receiving on a closed channel");
}

TEST_F(ArBridge, ARefusedStreamEndsTheLoopAndTheThreadRunsOn) {
    recorder.refuse(port);
    auto& thread = started();
    // Gives the loop a first event to post, and the refusal of that post is what ends it.
    thread.connect();
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    EXPECT_THAT(logged()[0], ::testing::StartsWith("Error sending event: "));
    // Fusion commands go straight to the bridge thread, so they still arrive after the loop is
    // gone. The list below also shows that the loop's end sent no Shutdown.
    ASSERT_TRUE(send_fusion_command(service(), FusionCommand::StartCalibration));
    ASSERT_TRUE(thread.wait_for_commands(1));
    EXPECT_EQ(thread.commands(), std::vector{FusionCommand::StartCalibration});
}

TEST_F(ArBridge, OrientationsNeverReachTheStream) {
    auto& thread = started();
    // The UDP handler makes the orientations visible elsewhere: it proves that the loop took them,
    // and did not merely fail to receive them.
    ASSERT_TRUE(send_bridge_command(service(), StartUdpHandler{udp_config_default()}));
    ASSERT_TRUE(wait_for_log("Received command: StartUdpHandler"));
    std::vector<FusionEvent> mixed{event::GlassConnected{"XREAL Air 2"}, event::Calibrated{true}};
    for (const auto& e : turns(Quat{}, 4)) {
        mixed.push_back(e);
        mixed.push_back(event::CalibrationStarted{true});
    }
    thread.send(mixed);
    // Progress comes last and nowhere earlier, so its variant 0 ends the reading below.
    thread.send({event::CalibrationProgress{1.0F}});
    std::vector<int> variants;
    while (variants.empty() || variants.back() != 0) {
        auto item = recorder.next(port);
        ASSERT_TRUE(item.has_value());
        variants.push_back(variant_of(*item));
    }
    // Connected is 3, calibrated 2, each of the four calibration starts 1 and the final progress
    // 0. The four orientations between them leave no gap and no item.
    EXPECT_EQ(variants, (std::vector{3, 2, 1, 1, 1, 1, 0}));
    // One packet for each of the four samples. Unlike the mouse handler, the UDP handler needs no
    // earlier sample to compare with.
    EXPECT_EQ(network.sent().size(), 4U);
}

TEST_F(ArBridge, ANewStreamReachesOnlyTheNextStart) {
    auto& thread = started();
    const std::int64_t second_port = recorder.new_port();
    // Replaces the sink in the service while the loop runs. The loop works with the copy it got at
    // its start and keeps posting to the first port.
    service().tx.emplace(UiStreamSink(second_port));
    thread.send({event::Calibrated{true}});
    EXPECT_EQ(recorder.next(port), wire("00 02000000 01"));
    stop_ar_driver(service());
    // The loop's copy was the first stream's last holder.
    std::optional<Bytes> item;
    // Other items, such as a disconnection, may come before the closing one, so they are passed
    // over. An empty result also ends the loop and then fails the check below.
    while ((item = recorder.next(port)) && *item != wire("02")) {
    }
    EXPECT_EQ(item, wire("02"));

    start_ar_driver(service(), kDetect);
    auto* next = bridge.thread(1);
    ASSERT_NE(next, nullptr);
    next->send({event::Calibrated{false}});
    EXPECT_EQ(recorder.next(second_port), wire("00 02000000 00"));
}

TEST_F(ArBridge, TheLastReleaseWaitsForNoRoomAndJoinsTheLoop) {
    auto& thread = started();
    // The thread stops taking commands, so the five below stay queued and Shutdown has to join
    // them without waiting for any to be taken.
    thread.pause_commands(true);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(send_fusion_command(service(), FusionCommand::StartCalibration));
    }
    const auto before = std::chrono::steady_clock::now();
    // Must not wait for the bridge thread, which is still paused, but must join the loop.
    service_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    const auto messages = logged();
    // Looked up without waiting: if the release did not join the loop, the line could still be
    // missing here.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ArBridgeService Stopped"),
              messages.end())
        << "the loop was still running";
    // The thread has to take commands again, or it would never reach the Shutdown at the end of
    // its queue.
    thread.pause_commands(false);
    ASSERT_TRUE(thread.wait_until_shut_down());
    EXPECT_EQ(thread.commands().back(), FusionCommand::Shutdown);
    // The five calibration commands and the Shutdown: none was dropped to make room.
    EXPECT_EQ(thread.commands().size(), 6U);
}

TEST_F(ArBridge, AnInvalidHostOrPortIsRefusedBeforeQueuing) {
    // With a driver running, a command that got past the check would reach the loop and show in
    // the log.
    started();
    struct Case {
        const char* host;
        std::uint16_t port;
        const char* error;
    };
    const Case cases[] = {{"localhost", 4242, "Invalid OpenTrack host"},
                          {"127.0.0.1", 0, "Invalid OpenTrack port"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        UdpConfig config = udp_config_default();
        config.host = c.host;
        config.port = c.port;
        EXPECT_EQ(send_bridge_command(service(), StartUdpHandler{config}).error(), c.error);
    }
    // A valid command sent last. The queue keeps its order, so once this one is logged, a refused
    // one that had been queued would have been logged before it.
    ASSERT_TRUE(send_bridge_command(service(), StopUdpHandler{}));
    ASSERT_TRUE(wait_for_log("Received command: StopUdpHandler"));
    EXPECT_EQ(logged(), std::vector<std::string>{"Received command: StopUdpHandler"});
}

/// Polls for up to 1 s until the call fails; its last answer.
template <typename Call>
tl::expected<void, std::string> once_failing(Call call) {
    auto answer = call();
    for (int i = 0; i < 100 && answer; ++i) {
        std::this_thread::sleep_for(10ms);
        answer = call();
    }
    return answer;
}

TEST_F(ArBridge, TheRealBridgeThreadFindsNoGlassesAndTheLoopEnds) {
    BridgeLoopEnv real = env();
    // Replaces the scripted thread alone. The pointer and the network stay fakes, so the test
    // touches no real desktop or socket.
    real.start_bridge = ar_bridge::start_ar_bridge;
    // Has to come before the first use of service(), which would otherwise build one with the
    // scripted bridge.
    service_.emplace(std::move(real));
    service().tx.emplace(UiStreamSink(port));
    start_ar_driver(service(), kDetect);
    EXPECT_EQ(recorder.next(port), error_item("GlassesError: Glasses not found"));
    ASSERT_TRUE(wait_for_log("ArBridgeService Stopped"));
    EXPECT_EQ(logged(), (std::vector<std::string>{"Error: GlassesError: Glasses not found",
                                                  "ArBridgeService Stopped"}));
    EXPECT_EQ(once_failing([&] {
                  return send_bridge_command(service(), StartMouseHandler{{1000.0F}});
              }).error(),
              "Error sending event");
    // This one fails because the bridge thread itself has ended, the one above because the loop
    // has. Both are polled, as each ends in its own time.
    EXPECT_EQ(once_failing([&] {
                  return send_fusion_command(service(), FusionCommand::StartCalibration);
              }).error(),
              "Error sending event");
    // The loop is gone, so the service holds the last sink, and destroying it closes the stream.
    service_.reset();
    EXPECT_EQ(recorder.next(port), wire("02"));
}

// The log lines that other tests wait for end in this form, so a change to it would make them time
// out. A whole number keeps its .0, and a variant without a record is its bare name.
TEST(BridgeCommandDebugForm, NamesTheVariantAndItsRecord) {
    EXPECT_EQ(common_skf::debug_form(BridgeCommand{StartMouseHandler{{1000.0F}}}),
              "StartMouseHandler(MouseEventHandlerConfig { sensitivity: 1000.0 })");
    EXPECT_EQ(common_skf::debug_form(BridgeCommand{StopUdpHandler{}}), "StopUdpHandler");
    EXPECT_EQ(common_skf::debug_form(BridgeCommand{StopMouseHandler{}}), "StopMouseHandler");
}

}  // namespace
}  // namespace luskoxr_native
