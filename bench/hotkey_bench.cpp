// The global hotkeys' hot paths, each ratio against its anchor measured in
// the same run:
// - input_hook_callback (translate, enqueue) per event against a bare
//   Sender::send of the same HookInput (goal at most 2x);
// - listen_for_hotkeys draining 1,000 queued inputs against a bare try_recv
//   drain of 1,000 (goal at most 3x);
// - on the fixture's X server, an XTest key press until its HookInput leaves
//   the channel, through the XRecord hook thread (median of 1,000), against
//   an xcb_get_input_focus round trip on that display (goal at most 3x).
// Each side's work is checked before its figure counts: the callback's
// first input is the key pressed and every run's inputs reach the channel,
// the system leaves the channel empty, the hook's first key arrives.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_figures.hpp"
#include "engine/app.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"
#include "under_fixture.hpp"
#include "x_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using skyloom::HookInput;

constexpr int kRuns = 9;
constexpr int kEvents = 1000;
// F13: no binding uses it.
constexpr std::uint8_t kKeycode = 191;

using bench::load_average;

using bench::median;

double us_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

HookInput input(int i) {
    return {i % 2 == 0 ? HookInput::State::Press : HookInput::State::Release,
            engine::KeyCode::KeyA};
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "hotkey_bench: %s; no figures\n", why);
    std::_Exit(1);
}

/// Nanoseconds per event: kEvents sends, the channel drained between runs;
/// each send must put input(i) in the channel.
template <typename Send>
double per_event_ns(Send send) {
    auto [sender, receiver] = channels::unbounded_channel<HookInput>();
    send(sender, 0);
    const auto first = receiver.try_recv();
    if (!first || !(*first == input(0))) {
        fail("the first event did not reach the channel as the key pressed");
    }
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < kEvents; ++i) {
            send(sender, i);
        }
        runs.push_back(us_since(start) * 1000.0 / kEvents);
        int drained = 0;
        while (receiver.try_recv()) {
            ++drained;
        }
        if (drained != kEvents) {
            fail("a run's events did not all reach the channel");
        }
    }
    return median(runs);
}

/// Microseconds to drain kEvents queued inputs, with the system or bare.
double drain_us(bool with_system) {
    engine::App app;
    app.insert_resource(common_skf::load_persistent(skyloom::kGlobalHotKeysStore,
                                                    skyloom::global_hot_keys_default()))
        .add_event<skyloom::HotKeyEvent>();
    auto [sender, receiver] = channels::unbounded_channel<HookInput>();
    app.insert_resource(skyloom::HotkeysManager{std::move(receiver)});
    app.add_systems(engine::Update, skyloom::listen_for_hotkeys);
    auto& queue = app.resource<skyloom::HotkeysManager>().receiver;
    app.update();
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < kEvents; ++i) {
            // Press and release in turn, so each press is a new key and is matched.
            (void)sender.send(input(i));
        }
        const auto start = Clock::now();
        if (with_system) {
            app.update();
        } else {
            while (auto item = queue.try_recv()) {
                benchmark::DoNotOptimize(*item);
            }
        }
        runs.push_back(us_since(start));
        if (queue.try_recv()) {
            fail("the drain left inputs in the channel");
        }
    }
    return median(runs);
}

/// Microseconds from an XTest press or release to its HookInput leaving
/// the channel; and of one round trip on another connection.
std::pair<double, double> hook_latency_us() {
    auto [sender, receiver] = channels::unbounded_channel<HookInput>();
    std::thread(skyloom::input_hook_worker, skyloom::OpenInputHook(platform::x11::open_input_hook),
                std::move(sender))
        .detach();
    const auto x = bench::XClient::open();
    if (!x) {
        fail("no X server");
    }
    xcb_connection_t* c = x->connection();
    const auto fake = [&](std::uint8_t type) {
        xcb_test_fake_input(c, type, kKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    };
    // Until the record context runs, presses go unseen.
    const auto until = Clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && Clock::now() < until) {
        fake(XCB_KEY_PRESS);
        fake(XCB_KEY_RELEASE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (receiver.try_recv()) {
            seen = true;
        }
    }
    if (!seen) {
        fail("the hook saw no key");
    }
    std::vector<double> latencies;
    for (int i = 0; i < kEvents; ++i) {
        const auto start = Clock::now();
        fake(i % 2 == 0 ? XCB_KEY_PRESS : XCB_KEY_RELEASE);
        while (!receiver.try_recv()) {
            if (Clock::now() - start > std::chrono::seconds(5)) {
                fail("a key never left the channel");
            }
        }
        latencies.push_back(us_since(start));
    }
    std::vector<double> trips;
    for (int i = 0; i < kEvents; ++i) {
        const auto start = Clock::now();
        const bool replied = x->round_trip();
        trips.push_back(us_since(start));
        if (!replied) {
            fail("a round trip had no reply");
        }
    }
    return {median(latencies), median(trips)};
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_under_fixture_without_display(argc, argv);
    ::test_support::TempFolder home;
    ::test_support::ScopedEnvVar config_home("XDG_CONFIG_HOME", home.path().string());

    const double callback_ns = per_event_ns([](channels::Sender<HookInput>& s, int i) {
        skyloom::input_hook_callback(
            platform::HookEvent{i % 2 == 0 ? platform::HookEvent::Kind::KeyPress
                                           : platform::HookEvent::Kind::KeyRelease,
                                38},
            s);
    });
    const double send_ns =
        per_event_ns([](channels::Sender<HookInput>& s, int i) { (void)s.send(input(i)); });
    const double system_us = drain_us(true);
    const double bare_us = drain_us(false);
    const auto [hook_us, trip_us] = hook_latency_us();

    const double load = load_average();
    fmt::print("input_hook_callback: {:.1f} ns per event, bare send: {:.1f} ns\n", callback_ns,
               send_ns);
    fmt::print("ratio callback/send: {:.2f} (goal at most 2), load average {:.2f}\n",
               callback_ns / send_ns, load);
    fmt::print("listen_for_hotkeys over {} inputs: {:.1f} us, bare drain: {:.1f} us\n", kEvents,
               system_us, bare_us);
    fmt::print("ratio system/drain: {:.2f} (goal at most 3), load average {:.2f}\n",
               system_us / bare_us, load);
    fmt::print("XTest press to the channel's end: {:.1f} us, a round trip: {:.1f} us\n", hook_us,
               trip_us);
    fmt::print("ratio hook/round trip: {:.2f} (goal at most 3), load average {:.2f}\n",
               hook_us / trip_us, load);
    std::fflush(stdout);
    // The hook thread is detached and listens on: end without waiting for it.
    std::_Exit(0);
}
