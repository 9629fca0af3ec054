// The monitor listing runs per click and per layout sync, never per frame; it
// must stay one RandR monitors request plus the current-resources one (the
// full resources query re-probes the outputs and can take a long time).
// Needs an X display: run it under tools/xvfb-monitors.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "common_skf/common_monitor_handler.hpp"
#include "platform/x11/monitor_enumeration.hpp"

namespace {

// One listing over a connection that stays open.
void BM_ListMonitors(benchmark::State& state) {
    auto enumeration = platform::x11::open_monitor_enumeration();
    if (!enumeration) {
        state.SkipWithError(enumeration.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto monitors = (*enumeration)->monitors();
        benchmark::DoNotOptimize(monitors);
    }
}
BENCHMARK(BM_ListMonitors);

// What a get_rendering_windows call costs: connect, list, disconnect.
void BM_GetRenderingWindows(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display");
        return;
    }
    for (auto _ : state) {
        auto windows = common_skf::get_rendering_windows();
        benchmark::DoNotOptimize(windows);
    }
}
BENCHMARK(BM_GetRenderingWindows);

}  // namespace

BENCHMARK_MAIN();
