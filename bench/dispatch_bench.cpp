// The exported interface's call path. A no-argument function that returns
// one enumeration, dispatched until the recording post function holds its
// five bytes, against the yardstick of the same run: a job asio::post'ed to
// the same pool that posts the same five bytes. Goal: the round trip's p50
// at most 1.5 times the yardstick's. Also printed: the caller's time in the
// entry (beside the yardstick's time in asio::post), the calls per second
// of 8 callers, and stream items per second through a UiStreamSink against
// direct posts (goal: at least half).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "api/runtime/call_function.hpp"
#include "api/runtime/call_handler.hpp"
#include "api/runtime/dispatcher.hpp"
#include "api/runtime/port_post.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "bench_figures.hpp"
#include "luskoxr_native/fake/post_recorder.hpp"

namespace {

using namespace luskoxr_native;
using Clock = std::chrono::steady_clock;
using fake::PostRecorder;

constexpr std::int32_t kFpsDefault = 31;
constexpr std::int32_t kSixtyFps = 2;
// 00, then the variant number as an i32.
constexpr std::array<std::uint8_t, 5> kReply = {0, kSixtyFps, 0, 0, 0};

const std::vector<CallFunction>& functions() {
    static const std::vector<CallFunction> table = {
        {kFpsDefault, "fps_default", CallMode::Normal, LockKind::None,
         [](WireReader&, PreparedCall& call) -> WireStatus {
             call.set_body(PreparedCall::Body([]() -> Outcome {
                 return [] {
                     WireWriter message;
                     message.write_variant_number(kSixtyFps);
                     return Reply{std::move(message), {}};
                 };
             }));
             return {};
         }},
    };
    return table;
}

// The five reply bytes, at once from the pool.
void post_reply_job(CallHandler& handler, std::int64_t port) {
    asio::post(handler.call_worker_pool(), [port] { (void)post_to_port(port, kReply); });
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Dispatch and yardstick take turns, so both see the same machine.
void round_trip(benchmark::State& state) {
    constexpr std::size_t kCalls = 100'000;
    PostRecorder& recorder = PostRecorder::instance();
    recorder.install();
    const std::int64_t port = recorder.new_port();
    CallHandler handler;
    Dispatcher dispatcher(handler, functions());
    std::vector<double> calls;
    std::vector<double> entries;
    std::vector<double> yardsticks;
    std::vector<double> yardstick_posts;
    calls.reserve(kCalls);
    yardstick_posts.reserve(kCalls);
    entries.reserve(kCalls);
    yardsticks.reserve(kCalls);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCalls; ++i) {
            const auto start = Clock::now();
            dispatcher.dispatch(kFpsDefault, port, nullptr, 0, 0);
            const auto returned = Clock::now();
            benchmark::DoNotOptimize(recorder.next(port));
            const auto replied = Clock::now();
            entries.push_back(micros(returned - start));
            calls.push_back(micros(replied - start));

            const auto posted = Clock::now();
            post_reply_job(handler, port);
            yardstick_posts.push_back(micros(Clock::now() - posted));
            benchmark::DoNotOptimize(recorder.next(port));
            yardsticks.push_back(micros(Clock::now() - posted));
        }
    }
    handler.join();
    const double call_p50 = bench::percentile(calls, 50);
    const double yardstick_p50 = bench::percentile(yardsticks, 50);
    state.counters["call_p50_us"] = call_p50;
    state.counters["call_p99_us"] = bench::percentile(calls, 99);
    state.counters["yardstick_p50_us"] = yardstick_p50;
    state.counters["yardstick_p99_us"] = bench::percentile(yardsticks, 99);
    state.counters["p50_ratio"] = call_p50 / yardstick_p50;
    state.counters["entry_p50_us"] = bench::percentile(entries, 50);
    state.counters["entry_p99_us"] = bench::percentile(entries, 99);
    state.counters["yardstick_post_p50_us"] = bench::percentile(yardstick_posts, 50);
}
BENCHMARK(round_trip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 8 callers, each waiting for its reply before the next call; arg 1 runs
// the yardstick's jobs in place of calls.
void eight_callers(benchmark::State& state) {
    constexpr int kCallers = 8;
    constexpr int kCallsEach = 20'000;
    const bool yardstick = state.range(0) == 1;
    PostRecorder& recorder = PostRecorder::instance();
    recorder.install();
    CallHandler handler;
    Dispatcher dispatcher(handler, functions());
    for (auto _ : state) {
        std::vector<std::jthread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&] {
                const std::int64_t port = recorder.new_port();
                for (int i = 0; i < kCallsEach; ++i) {
                    if (yardstick) {
                        post_reply_job(handler, port);
                    } else {
                        dispatcher.dispatch(kFpsDefault, port, nullptr, 0, 0);
                    }
                    benchmark::DoNotOptimize(recorder.next(port));
                }
            });
        }
    }
    handler.join();
    state.counters["calls_per_s"] = benchmark::Counter(
        static_cast<double>(kCallers) * kCallsEach, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(eight_callers)->ArgName("yardstick")->Arg(0)->Arg(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A receiver that copies each message, as the host's does, and keeps none.
bool copy_and_drop(std::int64_t /*port*/, DartCObject* message) {
    static thread_local std::vector<std::uint8_t> copy;
    const auto& data = message->value.as_typed_data;
    copy.assign(data.values, data.values + data.length);
    benchmark::DoNotOptimize(copy.data());
    return true;
}

// A calibration-progress item (one f32), written per item; arg 1 posts it
// directly in place of the sink.
void stream_items(benchmark::State& state) {
    const bool direct = state.range(0) == 1;
    install_post_function(&copy_and_drop);
    const UiStreamSink sink(7001);
    float progress = 0.0F;
    for (auto _ : state) {
        WireWriter item;
        item.write(progress += 0.001F);
        if (direct) {
            benchmark::DoNotOptimize(post_to_port(7001, item.bytes()));
        } else {
            benchmark::DoNotOptimize(sink.post(item));
        }
    }
    state.counters["items_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(stream_items)->ArgName("direct")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
