// Saves happen on every edit in the controller window (a dragged slider saves
// each frame), and the bridge may log often: both must stay cheap.
#include <mutex>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common_skf/display_setups.hpp"
#include "common_skf/log.hpp"
#include "common_skf/log_setup.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using namespace common_skf;

// Points one named variable at a temporary folder, so each benchmark chooses which location is
// redirected. The object must outlive whatever still writes below that folder.
struct TempHome {
    platform::AppDataFolders folders(const char* variable) const {
        return platform::AppDataFolders(
            platform::fake::fake_environment({{variable, folder.path().string()}}));
    }
    test_support::TempFolder folder;
};

// Builds count setups of three screens each. The index makes every key distinct, so 8 gives eight
// entries, "layout 0" to "layout 7", with x running from 0 to 0.7.
SkyloomDisplaySetup setups_of(int count) {
    SkyloomDisplaySetup record;
    for (int i = 0; i < count; ++i) {
        std::vector<Transform> screens(3);
        for (auto& t : screens) {
            t.translation = {0.1F * static_cast<float>(i), 1.25F, -3.0F};
            t.rotation = {0.0F, 0.38268343F, 0.0F, 0.9238795F};
        }
        record.setups[fmt::format("layout {}", i)] = std::move(screens);
    }
    return record;
}

void BM_PrettyWriteDisplaySetups(benchmark::State& state) {
    // Built before the loop so that only the JSON writing is timed.
    const auto record = setups_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(to_json_text(record, JsonStyle::Pretty));
    }
}
BENCHMARK(BM_PrettyWriteDisplaySetups)->Arg(1)->Arg(8);

void BM_SaveDisplaySetups(benchmark::State& state) {
    TempHome home;
    auto store = load_display_setups(home.folders("XDG_CONFIG_HOME"));
    (void)store.set(setups_of(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        if (!store.save()) {
            state.SkipWithError("save failed");
        }
    }
}
BENCHMARK(BM_SaveDisplaySetups)->Arg(1)->Arg(8);

// Registered ahead of BM_LogToFile, so by default it runs before that benchmark starts the logger
// at "debug".
void BM_LogFilteredOut(benchmark::State& state) {
    for (auto _ : state) {
        log_trace("ar_bridge::fusion_data", "sample {}", 42);
    }
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogToFile(benchmark::State& state) {
    // The library calls this function again for each trial and from each thread. Static storage
    // gives them all one folder and one logger, and call_once holds the other threads back until
    // start_logger has returned.
    static TempHome home;
    static std::once_flag started;
    std::call_once(started, [] {
        LoggerSetup setup;
        setup.folders = home.folders("XDG_STATE_HOME");
        setup.program = "bench";
        start_logger("lusko_xr", "debug", 0, setup);
    });
    for (auto _ : state) {
        log_debug("ar_bridge", "calibration sample {} of {}", 17, 1000);
    }
}
BENCHMARK(BM_LogToFile)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
