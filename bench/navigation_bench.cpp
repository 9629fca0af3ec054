// The navigation's per-frame cost, headless, each figure the median of
// several runs, each ratio against its anchor measured in the same run:
// - update_curvature on a held 6.0 x 3.375 screen at curvature 1, the mesh
//   asset replaced, against build_curved_plane_mesh alone (goal at most 1.5x);
// - a frame (app.update()) with 100 pointer moves and W held, the camera the
//   target, with InputControllerPlugin against the same app with only its
//   store loaded and no navigation systems (goal at most 1.25x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_figures.hpp"
#include "capture/curved_plane_mesh.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "headless_window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace {

constexpr int kRuns = 9;
constexpr int kPerRun = 200;

using bench::load_average;

double median_us(const std::function<void()>& call) {
    return bench::median_us(call, kRuns, kPerRun);
}

/// The workspace's frame around the navigation: a window on the fake back
/// end, the camera as the target, W held.
struct Workspace {
    explicit Workspace(bool navigation) {
        app.set_manual_clock(std::chrono::nanoseconds(16'666'667));
        app.insert_resource(skyloom::AppState{})
            .init_resource<skyloom::OneShotSystems>()
            .init_resource<engine::Assets<engine::Mesh>>();
        app.add_plugin(skyloom::headless_window_plugin(
            windows, std::make_shared<platform::fake::FakeMonitorEnumeration>(
                         std::vector<platform::MonitorDescription>{})));
        if (navigation) {
            app.add_plugin(skyloom::InputControllerPlugin{});
        } else {
            app.insert_resource(common_skf::load_persistent(skyloom::kInputControllerStore,
                                                            skyloom::default_input_controller()));
        }
        window = app.world().spawn(engine::Window{}, engine::PrimaryWindow{});
        app.resource<skyloom::AppState>().camera =
            app.world().spawn(engine::Transform::from_xyz(0.0F, 0.0F, 5.0F), engine::Camera{},
                              skyloom::InputControllableEntity{});
        windows->push(engine::window_event::KeyChanged{engine::KeyCode::KeyW, true});
        app.update();
    }

    void frame() {
        for (int i = 0; i < 100; ++i) {
            x_ = x_ > 1000.0 ? 100.0 : x_ + 3.0;
            windows->push(engine::window_event::CursorMoved{window, glm::dvec2{x_, 300.0}});
        }
        app.update();
    }

    std::shared_ptr<engine::FakeWindowBackend> windows =
        std::make_shared<engine::FakeWindowBackend>();
    engine::App app;
    engine::Entity window;

  private:
    double x_ = 100.0;
};

}  // namespace

int main() {
    ::test_support::TempFolder home;
    ::test_support::ScopedEnvVar config_home("XDG_CONFIG_HOME", home.path().string());

    // The curvature step on a held screen, called as its schedule calls it.
    Workspace held(true);
    skyloom::VideoRendererInfo info;
    info.world_width = 6.0F;
    info.world_height = 3.375F;
    info.curvature = 1.0F;
    auto& meshes = held.app.resource<engine::Assets<engine::Mesh>>();
    info.mesh = meshes.add(skyloom::build_curved_plane_mesh(6.0F, 3.375F, 1.0F));
    const engine::Entity screen = held.app.world().spawn(info);
    auto& state = held.app.resource<skyloom::AppState>();
    state.hold = skyloom::ScreenHold{screen, engine::MouseButton::left()};
    const engine::ButtonInput<engine::KeyCode> keys;
    const engine::ButtonInput<engine::NativeKey> native_keys;
    const auto& input = held.app.resource<common_skf::Store<skyloom::InputController>>();
    engine::Query<skyloom::VideoRendererInfo&> screens(held.app.world());
    const double curvature_us = median_us(
        [&] { skyloom::update_curvature(meshes, keys, native_keys, state, input, screens); });
    const double mesh_us = median_us([&] {
        engine::Mesh mesh = skyloom::build_curved_plane_mesh(6.0F, 3.375F, 1.0F);
        benchmark::DoNotOptimize(mesh);
    });
    const std::size_t vertices = meshes.get(info.mesh)->positions.size();

    Workspace with(true);
    Workspace without(false);
    const double with_us = median_us([&] { with.frame(); });
    const double without_us = median_us([&] { without.frame(); });
    if (with.app.world()
            .get<engine::Transform>(*with.app.resource<skyloom::AppState>().camera)
            ->translation.z >= 5.0F) {
        std::fprintf(stderr, "W did not move the camera\n");
        return 1;
    }

    const double load = load_average();
    fmt::print(
        "update_curvature ({} vertices): {:.1f} us, build_curved_plane_mesh alone: "
        "{:.1f} us\n",
        vertices, curvature_us, mesh_us);
    fmt::print("ratio update_curvature/mesh: {:.2f} (goal at most 1.5), load average {:.2f}\n",
               curvature_us / mesh_us, load);
    fmt::print("frame with the navigation: {:.1f} us, with its store only: {:.1f} us\n", with_us,
               without_us);
    fmt::print("ratio navigation/store only: {:.2f} (goal at most 1.25), load average {:.2f}\n",
               with_us / without_us, load);
    return 0;
}
