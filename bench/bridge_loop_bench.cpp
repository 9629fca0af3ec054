// The bridge loop's hot path and idle cost, each against its anchor in the
// same run:
//  - latency from a bridge thread's send of UpdateImu to the pointer's move,
//    p50 and p99 over N samples at 1 kHz (default 100,000), against a bare
//    hand-off of the same events between two threads through the same
//    channel type (goal: p99 at most 2x the hand-off's);
//  - the process's CPU time over 5 s with a driver and no events against a
//    thread blocked in Receiver::recv for those 5 s (goal: within 1 ms: no
//    polling).
// Usage: bridge_loop_bench [samples]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "api/services/ar_bridge_service.hpp"
#include "bench_figures.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"

namespace {

using namespace luskoxr_native;
using ar_bridge::FusionEvent;
using Clock = std::chrono::steady_clock;
namespace event = ar_bridge::fusion_event;

/// Stamps each move with the time it was made.
class StampingPointer final : public platform::PointerControl {
  public:
    explicit StampingPointer(std::vector<Clock::time_point>& stamps) : stamps_(stamps) {}
    platform::DesktopPoint virtual_desktop_origin() override { return {}; }
    tl::expected<void, platform::PlatformError> move_to(std::int32_t, std::int32_t) override {
        return {};
    }
    tl::expected<void, platform::PlatformError> move_by(std::int32_t, std::int32_t) override {
        stamps_.push_back(Clock::now());
        return {};
    }

  private:
    std::vector<Clock::time_point>& stamps_;
};

struct Percentiles {
    double p50_us = 0;
    double p99_us = 0;
};

Percentiles percentiles(const std::vector<Clock::duration>& latencies) {
    std::vector<double> us;
    for (const Clock::duration d : latencies) {
        us.push_back(std::chrono::duration<double, std::micro>(d).count());
    }
    return {bench::percentile(us, 50), bench::percentile(us, 99)};
}

/// Sends `count` turning samples at 1 kHz, stamping each send.
void paced_samples(channels::Sender<FusionEvent>& events, std::size_t count,
                   std::vector<Clock::time_point>& sent) {
    ar_bridge::Quat q;
    auto next = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(1);
        sent.push_back(Clock::now());
        (void)events.send(event::UpdateImu{q});
        q = q * ar_bridge::rotation_y(0.0125F);
    }
}

Percentiles bare_hand_off(std::size_t count) {
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(ar_bridge::kFusionEventCapacity);
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;
    sent.reserve(count);
    received.reserve(count);
    std::thread receiver([&, rx = std::move(rx)]() mutable {
        while (rx.recv()) {
            received.push_back(Clock::now());
        }
    });
    paced_samples(tx, count, sent);
    { auto gone = std::move(tx); }
    receiver.join();
    std::vector<Clock::duration> latencies;
    for (std::size_t i = 0; i < count; ++i) {
        latencies.push_back(received[i] - sent[i]);
    }
    return percentiles(std::move(latencies));
}

/// A bridge thread that hands its event sender to the benchmark.
struct CapturedBridge {
    std::mutex mutex;
    std::optional<channels::Sender<FusionEvent>> events;
    std::optional<channels::Receiver<ar_bridge::FusionCommand>> commands;
};

BridgeLoopEnv env_for(CapturedBridge& bridge, std::vector<Clock::time_point>& moves) {
    return {[&bridge](channels::Sender<FusionEvent> events,
                      channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t) {
                const std::lock_guard lock(bridge.mutex);
                bridge.events = std::move(events);
                bridge.commands = std::move(commands);
            },
            [&moves]() -> tl::expected<std::unique_ptr<platform::PointerControl>,
                                       platform::PlatformError> {
                return std::make_unique<StampingPointer>(moves);
            },
            platform::open_udp_socket};
}

/// Starts a driver whose events this benchmark sends; waits for its thread.
channels::Sender<FusionEvent> started(ArBridgeService& service, CapturedBridge& bridge) {
    service.tx.emplace(UiStreamSink(fake::PostRecorder::instance().new_port()));
    start_ar_driver(service, 7);
    while (true) {
        {
            const std::lock_guard lock(bridge.mutex);
            if (bridge.events) {
                return std::move(*bridge.events);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Percentiles through_the_loop(std::size_t count) {
    CapturedBridge bridge;
    std::vector<Clock::time_point> moves;
    moves.reserve(count);
    std::vector<Clock::time_point> sent;
    sent.reserve(count + 1);
    std::optional<ArBridgeService> service(std::in_place, env_for(bridge, moves));
    auto events = started(*service, bridge);
    (void)send_bridge_command(*service, StartMouseHandler{{1000.0F}});
    // The command first, then the seed a step behind the first paced
    // sample, so every paced one moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)events.send(event::UpdateImu{ar_bridge::rotation_y(-0.0125F)});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    paced_samples(events, count, sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop ends (and stops touching `moves`) once its commands close.
    service.reset();
    std::vector<Clock::duration> latencies;
    for (std::size_t i = 0; i < std::min(count, moves.size()); ++i) {
        latencies.push_back(moves[i] - sent[i]);
    }
    if (moves.size() != count) {
        std::printf("warning: %zu moves for %zu samples\n", moves.size(), count);
    }
    return percentiles(std::move(latencies));
}

double cpu_ms_over(std::chrono::seconds span) {
    const double start = bench::this_process_cpu_seconds();
    std::this_thread::sleep_for(span);
    return 1000.0 * (bench::this_process_cpu_seconds() - start);
}

void idle_cost() {
    constexpr auto kSpan = std::chrono::seconds(5);
    double blocked_ms = 0;
    {
        auto [tx, rx] = channels::bounded_channel<FusionEvent>(ar_bridge::kFusionEventCapacity);
        std::thread blocked([rx = std::move(rx)]() mutable { (void)rx.recv(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        blocked_ms = cpu_ms_over(kSpan);
        { auto gone = std::move(tx); }
        blocked.join();
    }
    double loop_ms = 0;
    {
        CapturedBridge bridge;
        std::vector<Clock::time_point> moves;
        std::optional<ArBridgeService> service(std::in_place, env_for(bridge, moves));
        auto events = started(*service, bridge);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loop_ms = cpu_ms_over(kSpan);
        service.reset();
    }
    std::printf("idle 5 s: loop %.3f ms CPU, blocked recv %.3f ms CPU, difference %.3f ms "
                "(goal: within 1 ms)\n",
                loop_ms, blocked_ms, loop_ms - blocked_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    fake::PostRecorder::instance().install();
    std::printf("load average: %s\n", bench::load_text().c_str());
    const Percentiles bare = bare_hand_off(samples);
    const Percentiles loop = through_the_loop(samples);
    std::printf("%zu samples at 1 kHz: loop p50 %.1f us p99 %.1f us; bare hand-off p50 %.1f us "
                "p99 %.1f us; p99 ratio %.2f (goal: at most 2)\n",
                samples, loop.p50_us, loop.p99_us, bare.p50_us, bare.p99_us,
                loop.p99_us / bare.p99_us);
    idle_cost();
    std::printf("load average: %s\n", bench::load_text().c_str());
    return 0;
}
