// The two head-motion outputs per orientation sample, each against its
// anchor in the same run: head_mouse_step with a counting simulator against
// the bare arithmetic of the same samples (product, sqrt, atan2; goal: at
// most 1.5x), and opentrack_send to a loopback receiver against a bare
// 48-byte send on the same socket (goal: at most 1.2x). The receiver drains
// on a thread of its own, so sends do not take the kernel's drop path of a
// full buffer; the datagrams sent and received are printed, and a run in
// which none arrived fails.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "api/ar_bridge_handlers/mouse_event_handler.hpp"
#include "api/ar_bridge_handlers/opentrack_udp.hpp"
#include "platform/fake/loopback_udp_receiver.hpp"

namespace {

using namespace luskoxr_native;
using ar_bridge::Quat;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSamples = 1000;

class CountingPointer final : public platform::PointerControl {
  public:
    platform::DesktopPoint virtual_desktop_origin() override { return {}; }
    tl::expected<void, platform::PlatformError> move_to(std::int32_t, std::int32_t) override {
        return {};
    }
    tl::expected<void, platform::PlatformError> move_by(std::int32_t, std::int32_t) override {
        ++moves;
        return {};
    }
    std::int64_t moves = 0;
};

/// A head turning about Y and nodding a little: every sample moves.
std::vector<Quat> samples() {
    std::vector<Quat> out;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const float t = static_cast<float>(i);
        out.push_back(ar_bridge::rotation_y(0.0125F * t) * ar_bridge::rotation_x(0.002F * t));
    }
    return out;
}

double nanos(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

/// Our side's and the anchor's time, each run in turn every iteration.
struct Turns {
    Clock::duration ours{};
    Clock::duration bare{};
};

/// Each iteration: `ours` on every sample, then the anchor `bare` over them.
template <typename Ours, typename Bare>
Turns in_turns(benchmark::State& state, const std::vector<Quat>& samples, Ours ours, Bare bare) {
    Turns turns;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Quat& q : samples) {
            ours(q);
        }
        const auto t1 = Clock::now();
        bare();
        turns.ours += t1 - t0;
        turns.bare += Clock::now() - t1;
    }
    return turns;
}

/// The samples, each side's nanoseconds a sample under `ours_name` and
/// "bare_ns", and their ratio.
void count_turns(benchmark::State& state, const Turns& turns, const char* ours_name) {
    const double n = static_cast<double>(state.iterations()) * kSamples;
    state.counters["samples"] = n;
    state.counters[ours_name] = nanos(turns.ours) / n;
    state.counters["bare_ns"] = nanos(turns.bare) / n;
    state.counters["ratio"] = nanos(turns.ours) / nanos(turns.bare);
}

void head_mouse_step_against_bare_arithmetic(benchmark::State& state) {
    const auto qs = samples();
    auto* counter = new CountingPointer;
    auto handler = create_mouse_event_handler(1000.0F, [&] {
        return tl::expected<std::unique_ptr<platform::PointerControl>, platform::PlatformError>(
            std::unique_ptr<platform::PointerControl>(counter));
    });
    const Turns turns = in_turns(
        state, qs, [&](const Quat& q) { head_mouse_step(*handler, q); },
        [&] {
            Quat previous = qs.back();
            for (const Quat& q : qs) {
                const Quat d = Quat{-previous.x, -previous.y, -previous.z, previous.w} * q;
                const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                benchmark::DoNotOptimize(2.0F * std::atan2(len, d.w));
                previous = q;
            }
        });
    count_turns(state, turns, "step_ns");
    state.counters["moves"] = static_cast<double>(counter->moves);
}

/// Takes every datagram the receiver gets, on a thread of its own, until
/// stopped once a quiet 100 ms has passed.
class Drain {
  public:
    explicit Drain(platform::fake::LoopbackUdpReceiver& receiver)
        : thread_([this, &receiver] {
              while (!stop_) {
                  if (receiver.receive(std::chrono::milliseconds(100))) {
                      ++received_;
                  } else if (stopping_) {
                      stop_ = true;
                  }
              }
          }) {}
    ~Drain() { finish(); }

    /// Joins the thread once what was sent has come in; the count.
    long finish() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return received_;
    }

  private:
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stop_{false};
    std::atomic<long> received_{0};
    std::thread thread_;
};

void opentrack_send_against_bare_send(benchmark::State& state) {
    const auto qs = samples();
    platform::fake::LoopbackUdpReceiver receiver;
    Drain drain(receiver);
    UdpConfig config = udp_config_default();
    config.port = receiver.port();
    auto sender = create_opentrack_sender(config, platform::open_udp_socket);
    opentrack_send(*sender, Quat{});  // sets the socket up
    const std::array<std::byte, 48> bare{};
    const Turns turns = in_turns(
        state, qs, [&](const Quat& q) { opentrack_send(*sender, q); },
        [&] {
            for (std::size_t i = 0; i < qs.size(); ++i) {
                benchmark::DoNotOptimize(sender->socket->send_to(bare, sender->target));
            }
        });
    const double n = static_cast<double>(state.iterations()) * kSamples;
    const long received = drain.finish();
    if (received == 0) {
        state.SkipWithError("no datagram reached the receiver");
        return;
    }
    count_turns(state, turns, "send_ns");
    // Both loops' datagrams, and the one that set the socket up.
    state.counters["sent"] = 2 * n + 1;
    state.counters["received"] = static_cast<double>(received);
}

}  // namespace

BENCHMARK(head_mouse_step_against_bare_arithmetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(opentrack_send_against_bare_send)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
