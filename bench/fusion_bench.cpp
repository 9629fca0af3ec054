// Cost of one IMU sample through the orientation fusion, including the send
// of its UpdateImu and the receiver taking it. The glasses deliver up to
// 1000 samples a second, so the goal is at most 1 µs per sample.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "ar_bridge/fusion_data.hpp"
#include "common_skf/line_printer.hpp"
#include "platform/fake/fake_clock.hpp"

namespace {

using namespace ar_bridge;

class NullStore final : public CalibrationStore {
  public:
    CalibrationData& data() override { return data_; }
    tl::expected<void, std::string> save() override { return {}; }

  private:
    CalibrationData data_;
};

CalibrationStoreOpener null_store() {
    return [](const std::string&) { return std::make_unique<NullStore>(); };
}

template <typename MakeEvent>
void run(benchmark::State& state, bool calibrating, MakeEvent make_event) {
    // Each completed calibration prints a line; keep the report readable.
    const common_skf::ScopedLineSinks quiet([](std::string_view) {}, [](std::string_view) {});
    platform::fake::FakeClock clock;
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(kFusionEventCapacity);
    FusionData fusion("XREAL Air 2", std::move(tx), null_store(), clock);
    std::uint64_t t = 0;
    for (auto _ : state) {
        if (calibrating && !fusion.calibrating()) {
            fusion.start_calibration();
        }
        t += 1000;
        clock.advance(std::chrono::milliseconds(1));
        fusion.fusion_update(make_event(t));
        while (auto e = rx.try_recv()) {
            benchmark::DoNotOptimize(*e);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

glasses_drivers::GlassesEvent imu(std::uint64_t t) {
    return glasses_drivers::ImuSample{t, {0.1F, 9.7F, 0.2F}, {0.01F, -0.02F, 0.03F}};
}

void BM_ImuSample(benchmark::State& state) {
    run(state, false, imu);
}
void BM_ImuSampleWhileCalibrating(benchmark::State& state) {
    run(state, true, imu);
}
void BM_Orientation(benchmark::State& state) {
    run(state, false, [](std::uint64_t t) -> glasses_drivers::GlassesEvent {
        const float a = static_cast<float>(t % 1000) * 0.001F;
        return glasses_drivers::Orientation{0.99F, 0.1F * a, 0.05F, 0.02F};
    });
}

BENCHMARK(BM_ImuSample);
BENCHMARK(BM_ImuSampleWhileCalibrating);
BENCHMARK(BM_Orientation);

}  // namespace

BENCHMARK_MAIN();
