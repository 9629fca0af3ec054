// A bridge loop with its real outputs: the X pointer of the display this
// program runs on (an X server of its own) and UDP on loopback, fed by a
// scripted bridge thread turning 0.0125 rad about Y per sample.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/services/ar_bridge_service.hpp"
#include "common_skf/captured_logs.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"
#include "luskoxr_native/fake/scripted_bridge.hpp"
#include "platform/fake/loopback_udp_receiver.hpp"
#include "platform/x11/pointer_control.hpp"
#include "test_support/child_process.hpp"

namespace luskoxr_native {
namespace {

using namespace std::chrono_literals;
using ar_bridge::FusionEvent;
using ar_bridge::Quat;
namespace event = ar_bridge::fusion_event;

/// The pointer as another client sees it, read with xdotool.
std::optional<std::pair<int, int>> pointer_position() {
    const auto out = ::test_support::command_output({"xdotool", "getmouselocation", "--shell"}, 30s);
    int x = -1;
    int y = -1;
    // Both numbers must be read, otherwise there is no position; output after the Y line is
    // ignored.
    if (!out || std::sscanf(out->c_str(), "X=%d\nY=%d", &x, &y) != 2) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

// Each event takes the rotation before the turn is applied, so the first carries `from` itself:
// three samples from the identity stand at 0, 0.0125 and 0.025 rad.
std::vector<FusionEvent> turns(Quat from, int samples) {
    std::vector<FusionEvent> events;
    for (int i = 0; i < samples; ++i) {
        events.push_back(event::UpdateImu{from});
        from = from * ar_bridge::rotation_y(0.0125F);
    }
    return events;
}

// Reads consecutive little-endian doubles, building each from its bytes so that the host's byte
// order does not matter. 48 bytes give six values; a shorter tail is dropped.
std::vector<double> decode(const std::vector<std::byte>& bytes) {
    std::vector<double> values(bytes.size() / 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            bits |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i * 8 + b])} << (8 * b);
        }
        values[i] = std::bit_cast<double>(bits);
    }
    return values;
}

// Runs the service with the real pointer and UDP openers but a scripted bridge. Tests give orders
// through command() and samples through send_and_sync(); both return only after the loop has shown
// a sign of progress, or after a failure is recorded.
class ArBridgeRealParts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
        recorder.install();
        service_.emplace(BridgeLoopEnv{bridge.starter(), platform::x11::open_pointer_control,
                                       platform::open_udp_socket});
        service_->tx.emplace(UiStreamSink(port));
        start_ar_driver(*service_, 7);
        thread = bridge.thread(0);
        ASSERT_NE(thread, nullptr);
    }

    // Sends a command and polls the log, 500 times 10 ms apart, for a message that starts with
    // `logged`.
    void command(BridgeCommand c, std::string_view logged) {
        // Counted before sending, so that the same message from an earlier command is not taken
        // for this one: a test here sends StartUdpHandler twice.
        const std::size_t before = logs.records().size();
        ASSERT_TRUE(send_bridge_command(*service_, std::move(c)));
        for (int i = 0; i < 500; ++i) {
            const auto records = logs.records();
            for (std::size_t r = before; r < records.size(); ++r) {
                if (records[r].message.starts_with(logged)) {
                    return;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "never logged: " << logged;
    }

    /// Sends the samples and waits until the loop has taken them.
    void send_and_sync(std::vector<FusionEvent> events) {
        // The progress event goes last and is awaited on the port, so its arrival shows that the
        // samples ahead of it were taken.
        events.push_back(event::CalibrationProgress{1.0F});
        thread->send(std::move(events));
        ASSERT_TRUE(recorder.next(port).has_value());
    }

    common_skf::CapturedLogs logs;
    fake::PostRecorder& recorder = fake::PostRecorder::instance();
    // Initialised from `recorder`, which must therefore stay declared above it.
    const std::int64_t port = recorder.new_port();
    fake::ScriptedBridge bridge;
    fake::ScriptedBridgeThread* thread = nullptr;
    // Declared last so that it is destroyed first, while the bridge and the log capture it works
    // with still exist.
    std::optional<ArBridgeService> service_;
};

// 0.0125 rad at sensitivity 1000 makes 12.5 pixels. Each sample moves 12 and the half is not
// carried over, so four samples end at 148, not 150.
TEST_F(ArBridgeRealParts, ThePointerMoves12PixelsRightPerSampleButTheFirst) {
    auto pointer = platform::x11::open_pointer_control();
    ASSERT_TRUE(pointer.has_value()) << pointer.error().message;
    ASSERT_TRUE((*pointer)->move_to(100, 100));
    command(StartMouseHandler{{1000.0F}}, "Received command: StartMouseHandler");
    // The first sample has no predecessor to differ from, so the pointer must stay.
    send_and_sync(turns(Quat{}, 1));
    EXPECT_EQ(pointer_position(), (std::pair{100, 100}));
    // Starts one turn on from the sample already sent; starting at the identity again would make
    // the first of these four a step of zero.
    send_and_sync(turns(ar_bridge::rotation_y(0.0125F), 4));
    EXPECT_EQ(pointer_position(), (std::pair{148, 100}));
}

TEST_F(ArBridgeRealParts, EachSampleIsOneDatagramToTheConfiguredReceiver) {
    platform::fake::LoopbackUdpReceiver first;
    platform::fake::LoopbackUdpReceiver second;
    UdpConfig config = udp_config_default();
    config.port = first.port();
    command(StartUdpHandler{config}, "Received command: StartUdpHandler");
    send_and_sync(turns(Quat{}, 3));
    std::optional<std::uint16_t> source;
    for (int i = 0; i < 3; ++i) {
        const auto datagram = first.receive();
        ASSERT_TRUE(datagram.has_value());
        // Six doubles; checked before values[3] is read.
        ASSERT_EQ(datagram->bytes.size(), 48U);
        const auto values = decode(datagram->bytes);
        EXPECT_EQ(values[0], 0.0);
        // The angle arrives in degrees: 0, then about 0.716, then about 1.432.
        EXPECT_NEAR(values[3], 0.0125 * i * 57.29578, 1e-3);
        source = datagram->source_port;
    }

    config.port = second.port();
    command(StartUdpHandler{config}, "Received command: StartUdpHandler");
    send_and_sync(turns(Quat{}, 2));
    for (int i = 0; i < 2; ++i) {
        const auto datagram = second.receive();
        ASSERT_TRUE(datagram.has_value());
        // The same source port as before shows that the new configuration redirects the existing
        // socket and does not open another.
        EXPECT_EQ(datagram->source_port, source);
    }
    // Counts exact matches. The first start targeted the other receiver's port, so only the second
    // can add to the count.
    int updated = 0;
    for (const auto& record : logs.records()) {
        updated += record.message == "OpenTrack UDP config updated, target: 127.0.0.1:" +
                                         std::to_string(second.port());
    }
    EXPECT_EQ(updated, 1);

    command(StopUdpHandler{}, "Received command: StopUdpHandler");
    send_and_sync(turns(Quat{}, 2));
    // Waits 50 ms for a late datagram; after that the other receiver needs no wait of its own.
    EXPECT_FALSE(second.receive(50ms).has_value());
    EXPECT_FALSE(first.receive(0ms).has_value());
}

}  // namespace
}  // namespace luskoxr_native
