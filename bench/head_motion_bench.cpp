// Head motion to the workspace's swap: how long an orientation from the
// glasses takes to reach the workspace's finished picture. Glasses paced at
// 1000 samples a second feed the real bridge thread (fusion included); the
// workspace's glasses plugin drains them in its fixed steps and turns the
// camera of a borderless window on the fixture's RIGHT monitor, drawn by the
// real renderer. A sample is stamped as the glasses hand it to the bridge;
// its latency is the end of the frame in which a fixed step drained it
// (after the buffer swap and glFinish on the workspace's side; the glasses'
// own display is not part of it) minus that stamp. Frames are paced at 60 Hz
// as the engine's limiter paces them under Xvfb.
//
// Two rounds, each in a process of its own: "still", one screen showing a
// still texture with no capture; "changing", the screen view's three screens
// of LEFT captured while a painter repaints LEFT 60 times a second (a round
// whose captures do not reach the frame loop at 30 frames a second a screen
// fails).
//
//   head_motion_bench [still|changing]      (both when none is named)
//
// Goal: the 99th percentile at most one frame interval plus one fixed step.
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ar_bridge/ar_bridge.hpp"
#include "common_skf/line_printer.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/clock.hpp"
#include "plugins/glasses_plugin.hpp"
#include "settings/glass_state.hpp"
#include "settings/quat_conversion.hpp"

#include "bench_figures.hpp"
#include "changing_screens.hpp"
#include "command.hpp"
#include "desktop_painter.hpp"
#include "under_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSamplePeriod = 1ms;
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);
constexpr auto kWarmUp = 1s;
constexpr auto kMeasured = 10s;
constexpr std::size_t kMaxSamples = 60'000;
// A sample's number, modulo kIdModulus, is its yaw in steps of kYawStep, so
// the camera tells which sample it shows.
constexpr std::uint64_t kIdModulus = 1000;
constexpr float kYawStep = 0.003F;

/// When each sample left the glasses, by number.
struct Stamps {
    std::array<std::atomic<std::int64_t>, kMaxSamples> at{};
};

std::int64_t ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/// Glasses that hand out one orientation per millisecond: a turn about
/// their own z (which the fusion maps to the scene's yaw) naming the sample.
class PacedGlasses final : public glasses_drivers::Glasses {
  public:
    explicit PacedGlasses(Stamps& stamps) : stamps_(stamps), next_(Clock::now()) {}

    glasses_drivers::GlassesResult<std::string> serial_number() override { return "bench"; }
    glasses_drivers::GlassesResult<glasses_drivers::GlassesEvent> next_event() override {
        std::this_thread::sleep_until(next_);
        next_ = std::max(next_ + kSamplePeriod, Clock::now() - kSamplePeriod);
        const std::uint64_t id = count_++;
        if (id < kMaxSamples) {
            stamps_.at[id].store(ns(Clock::now()), std::memory_order_relaxed);
        }
        const float half = static_cast<float>(id % kIdModulus) * kYawStep * 0.5F;
        return glasses_drivers::Orientation{std::cos(half), 0.0F, 0.0F, std::sin(half)};
    }
    glasses_drivers::GlassesResult<glasses_drivers::DisplayMode> current_display_mode() override {
        return glasses_drivers::DisplayMode{0};
    }
    glasses_drivers::GlassesResult<void> change_display_mode(
        glasses_drivers::DisplayMode) override {
        return {};
    }
    std::string_view model_name() const override { return "Bench Glasses"; }

  private:
    Stamps& stamps_;
    Clock::time_point next_;
    std::uint64_t count_ = 0;
};

class NullStore final : public ar_bridge::CalibrationStore {
  public:
    ar_bridge::CalibrationData& data() override { return data_; }
    tl::expected<void, std::string> save() override { return {}; }

  private:
    ar_bridge::CalibrationData data_;
};

/// Which samples the fixed steps of the current frame drained, read from
/// the head orientation after each step.
class DrainedSamples {
  public:
    void after_fixed_step(const common_skf::Store<skyloom::GlassState>* state) {
        if (state == nullptr) {
            return;
        }
        const float yaw = ar_bridge::euler_yxz(skyloom::to_bridge(state->value().quat)).y;
        const auto in_cycle = static_cast<std::uint64_t>(std::lround(yaw / kYawStep)) % kIdModulus;
        if (!last_) {
            last_ = in_cycle;
            return;
        }
        const std::uint64_t ahead = (in_cycle + kIdModulus - *last_ % kIdModulus) % kIdModulus;
        for (std::uint64_t i = 1; i <= ahead; ++i) {
            this_frame_.push_back(*last_ + i);
        }
        *last_ += ahead;
    }
    std::vector<std::uint64_t> take_frame() { return std::exchange(this_frame_, {}); }

  private:
    std::optional<std::uint64_t> last_;
    std::vector<std::uint64_t> this_frame_;
};

/// What a round measured.
struct Figures {
    std::vector<double> latencies_ms;
    std::vector<double> frame_intervals_ms;
    double captured_per_screen = 0.0;
    double load_before = 0.0;
};

engine::Mesh screen_quad() {
    engine::Mesh m;
    m.positions = {
        {-3.0F, -1.6875F, 0}, {3.0F, -1.6875F, 0}, {3.0F, 1.6875F, 0}, {-3.0F, 1.6875F, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

/// One screen showing a still grey texture, no capture.
void add_still_screen(engine::App& app) {
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    engine::StandardMaterial material;
    material.base_color_texture = app.resource<engine::Assets<engine::Image>>().add(
        engine::Image::filled(1920, 1080, engine::ImageFormat::Bgra8UnormSrgb, grey));
    material.unlit = true;
    engine::Transform place;
    place.rotation = glm::quat(-4.371139e-8F, 1.0F, 0.0F, 0.0F);
    app.world().spawn(
        engine::Mesh3d{app.resource<engine::Assets<engine::Mesh>>().add(screen_quad())},
        engine::MeshMaterial3d{
            app.resource<engine::Assets<engine::StandardMaterial>>().add(material)},
        place);
}

/// The glasses' bridge on a thread of its own and the workspace's frame loop
/// drawing into a window on RIGHT: one screen still or, with `changing`,
/// the three changing screens of LEFT.
class Round {
  public:
    explicit Round(bool changing) : changing_(changing), painter_(painter_for(changing)) {}

    /// The settings folder, the bridge, the App, its window and screens;
    /// false (with the reason) when one cannot be had.
    bool set_up() {
        // The workspace keeps the glasses' record in the settings store.
        if (mkdtemp(config_home_) == nullptr || setenv("XDG_CONFIG_HOME", config_home_, 1) != 0) {
            std::perror("head_motion_bench: no settings folder");
            return false;
        }
        add_plugins();
        app_.update();
        engine::Window settings;
        settings.resolution = {1920, 1080};
        const std::optional<engine::Entity> camera = bench::camera_on_right(app_, settings);
        if (!camera) {
            std::fprintf(stderr,
                         "head_motion_bench: no RIGHT monitor: run under tools/xvfb-monitors\n");
            return false;
        }
        // The camera's rotation follows the head; its place faces the screens.
        if (!changing_) {
            add_still_screen(app_);
            *app_.world().get<engine::Transform>(*camera) = engine::Transform::from_xyz(0, 0, 5.0F);
            return true;
        }
        screens_ = bench::show_left_three_times(app_, *camera);
        if (!painter_->started() || screens_.size() != 3) {
            std::fprintf(stderr, "head_motion_bench: no painter or not three screens of LEFT\n");
            return false;
        }
        return true;
    }

    /// Frames paced at 60 Hz for the measured time. The clock starts with
    /// the first sample on screen; the samples of the warm-up, and those
    /// the workspace held back before the glasses' record arrived, are not
    /// counted.
    Figures measure() {
        Figures figures;
        figures.load_before = bench::load_average();
        std::optional<Clock::time_point> measure_from;
        std::optional<Clock::time_point> last_end;
        std::optional<std::uint64_t> captured_from;
        Clock::time_point next_frame = Clock::now();
        while (!measure_from || Clock::now() < *measure_from + kMeasured) {
            app_.update();
            glFinish();
            const Clock::time_point end = Clock::now();
            const std::vector<std::uint64_t> shown = drained_.take_frame();
            if (!measure_from && !shown.empty()) {
                measure_from = end + kWarmUp;
            }
            const bool measuring = measure_from && end >= *measure_from;
            if (measuring && !captured_from) {
                captured_from = bench::frames_put(screens_);
            }
            for (std::uint64_t id : shown) {
                const std::int64_t stamp =
                    id < kMaxSamples ? stamps_->at[id].load(std::memory_order_relaxed) : 0;
                if (measuring && stamp >= ns(*measure_from)) {
                    figures.latencies_ms.push_back(static_cast<double>(ns(end) - stamp) * 1e-6);
                }
            }
            if (measuring && last_end) {
                figures.frame_intervals_ms.push_back(
                    std::chrono::duration<double, std::milli>(end - *last_end).count());
            }
            last_end = end;
            next_frame += kFramePeriod;
            if (next_frame < Clock::now()) {
                next_frame = Clock::now();  // behind: start over, as the limiter does
            }
            std::this_thread::sleep_until(next_frame);
        }
        figures.captured_per_screen =
            static_cast<double>(bench::frames_put(screens_) - captured_from.value_or(0)) / 3.0 /
            std::chrono::duration<double>(kMeasured).count();
        return figures;
    }

    /// The painter and the bridge stopped; the settings folder removed.
    void finish() {
        painter_.reset();
        app_.send(ar_bridge::FusionCommand::Shutdown);
        for (int i = 0; i < 5; ++i) {
            app_.update();
        }
        bridge_.join();
        std::filesystem::remove_all(config_home_);
    }

  private:
    /// Forked first, before the members that could start a thread.
    static std::optional<bench::DesktopPainter> painter_for(bool changing) {
        if (!changing) {
            return std::nullopt;
        }
        return std::optional<bench::DesktopPainter>(std::in_place, bench::Painting::WholeMonitor);
    }

    void add_plugins() {
        engine::DefaultPlugins defaults;
        defaults.window.primary_window.reset();
        defaults.window.exit_condition = engine::ExitCondition::DontExit;
        defaults.render.frame_limiter = false;  // paced in measure(), timed before the wait
        skyloom::GlassesPlugin glasses;
        glasses.start_bridge = [this](channels::Sender<ar_bridge::FusionEvent> events,
                                      channels::Receiver<ar_bridge::FusionCommand> commands) {
            bridge_ = std::thread(
                [this, events = std::move(events), commands = std::move(commands)]() mutable {
                    run_bridge(std::move(events), std::move(commands));
                });
        };
        app_.add_plugin(defaults)
            .add_event<ipc_messages::ServerMessage>()
            .add_event<ipc_messages::ClientMessage>()
            .add_plugin(glasses)
            .add_systems(engine::FixedPreUpdate,
                         [this](const common_skf::Store<skyloom::GlassState>* state) {
                             drained_.after_fixed_step(state);
                         });
        if (changing_) {
            bench::add_screen_view(app_);
        }
    }

    /// The bridge thread with the paced glasses as its only device.
    void run_bridge(channels::Sender<ar_bridge::FusionEvent> events,
                    channels::Receiver<ar_bridge::FusionCommand> commands) {
        ar_bridge::BridgeEnv env{
            [](glasses_drivers::ArDeviceType)
                -> glasses_drivers::GlassesResult<glasses_drivers::GlassesPtr> {
                return tl::make_unexpected(glasses_drivers::NotFound{});
            },
            [this]() -> glasses_drivers::GlassesResult<glasses_drivers::GlassesPtr> {
                return std::make_unique<PacedGlasses>(*stamps_);
            },
            [](const std::string&) { return std::make_unique<NullStore>(); },
            *bridge_clock_,
        };
        ar_bridge::ar_bridge_thread(env, std::move(events), std::move(commands),
                                    glasses_drivers::kNoArDeviceType);
    }

    bool changing_;
    std::optional<bench::DesktopPainter> painter_;
    char config_home_[32] = "/tmp/head-motion-bench-XXXXXX";
    std::unique_ptr<Stamps> stamps_ = std::make_unique<Stamps>();
    std::unique_ptr<platform::Clock> bridge_clock_ = platform::make_system_clock();
    std::thread bridge_;
    DrainedSamples drained_;
    engine::App app_;
    std::vector<skyloom::VideoRenderer> screens_;
};

/// The round's lines; false when it did not do its work.
bool report(bool changing, const Figures& figures) {
    if (figures.latencies_ms.empty() || figures.frame_intervals_ms.empty()) {
        std::fprintf(stderr, "head_motion_bench: no sample reached the camera\n");
        return false;
    }
    if (changing && figures.captured_per_screen < 30.0) {
        std::fprintf(stderr,
                     "head_motion_bench: the screens' captures came at %.1f frames a "
                     "second each; the round did not change its screens\n",
                     figures.captured_per_screen);
        return false;
    }
    const double frame = bench::percentile(figures.frame_intervals_ms, 50);
    const double fixed_step = 1000.0 / 64.0;
    const double p99 = bench::percentile(figures.latencies_ms, 99);
    const auto seconds = static_cast<long long>(std::chrono::seconds(kMeasured).count());
    if (changing) {
        std::printf(
            "head motion to the workspace's swap, three changing screens of LEFT "
            "(%.1f captures a second each), over %lld s: %zu samples\n",
            figures.captured_per_screen, seconds, figures.latencies_ms.size());
    } else {
        std::printf(
            "head motion to the workspace's swap, one still screen, no capture, over "
            "%lld s: %zu samples\n",
            seconds, figures.latencies_ms.size());
    }
    std::printf("  median %.2f ms, 99th percentile %.2f ms\n",
                bench::percentile(figures.latencies_ms, 50), p99);
    std::printf("  median frame interval %.2f ms, fixed step %.3f ms\n", frame, fixed_step);
    std::printf(
        "ratio head motion to swap p99/(frame interval + fixed step): %.2f (goal at most 1, "
        "at a load average below 4)\n",
        p99 / (frame + fixed_step));
    std::printf("load average before: %.2f, after: %.2f\n", figures.load_before,
                bench::load_average());
    std::fflush(stdout);
    return true;
}

int run(bool changing) {
    Round round(changing);
    const common_skf::ScopedLineSinks quiet([](std::string_view) {}, [](std::string_view) {});
    if (!round.set_up()) {
        std::_Exit(1);
    }
    const Figures figures = round.measure();
    round.finish();
    // The window and GL context go with the process.
    std::_Exit(report(changing, figures) ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_under_fixture_without_display(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "still" || mode == "changing") {
        return run(mode == "changing");
    }
    if (!mode.empty()) {
        std::fputs("usage: head_motion_bench [still|changing]\n", stderr);
        return 2;
    }
    // Each round in a process of its own: a window and GL context each.
    bool all = true;
    for (const char* round : {"still", "changing"}) {
        all = bench::run({"/proc/self/exe", round}) && all;
    }
    return all ? 0 : 1;
}
