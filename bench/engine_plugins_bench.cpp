// CPU time of one engine frame (app.update()) through the engine's own
// plugins on the fake back ends: windows, monitors and input, the renderer,
// the GUI layer and mesh picking. One window with a camera, 8 textured
// screens, a UI text, a GUI window and a few lines; every frame the pointer
// moves, and every fourth frame a button goes down or up over a screen.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/app.hpp"
#include "engine/gui/gui_plugin.hpp"
#include "engine/picking/mesh_picking.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"

namespace {

// Times frames of a real plugin stack whose windows, monitors and renderer are fakes, so input is
// scripted. The setup adds the plugins, spawns the scene and runs ten untimed frames. Each timed
// frame then queues pointer events on the window back end and updates the app, which turns them
// into picks on the screens. Observers on the screens count presses and clicks in a shared
// resource, and the benchmark compares those counts before and after the loop to reject a run in
// which picking did nothing.
struct Clicks {
    std::uint64_t pressed = 0;
    std::uint64_t clicked = 0;
};

platform::MonitorDescription monitor(std::uint32_t id, int x) {
    platform::MonitorDescription d;
    d.id = id;
    d.device_name = fmt::format("DP-{}", id);
    d.x = x;
    d.width = 1920;
    d.height = 1080;
    return d;
}

// A 16:9 quad two units wide and 1.125 high, made of two triangles that share the diagonal from
// corner 0 to corner 2.
engine::Mesh screen_quad() {
    engine::Mesh m;
    m.positions = {{-1, -0.5625f, 0}, {1, -0.5625f, 0}, {1, 0.5625f, 0}, {-1, 0.5625f, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

void controller_window() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f));
    ImGui::Begin("Controller");
    ImGui::Text("Screens: %d", 8);
    ImGui::Button("Recenter");
    ImGui::End();
}

void screen_outlines(engine::Query<const engine::GlobalTransform&, const engine::Mesh3d&> screens,
                     engine::Gizmos& gizmos) {
    for (auto [global, mesh] : screens) {
        // Opposite corners of the quad, so each screen gets one diagonal line, eight lines a
        // frame.
        const glm::vec3 a = global.transform_point({-1, -0.5625f, 0});
        const glm::vec3 b = global.transform_point({1, 0.5625f, 0});
        gizmos.line(a, b, engine::Color::white());
    }
}

void count_press(engine::Trigger<engine::Pressed>, Clicks& clicks) {
    ++clicks.pressed;
}
void count_click(engine::Trigger<engine::Click>, Clicks& clicks) {
    ++clicks.clicked;
}

void BM_AppUpdateEnginePlugins(benchmark::State& state) {
    // Kept here as well as in the plugin, because the timed loop pushes its events into this same
    // object.
    auto windows = std::make_shared<engine::FakeWindowBackend>();
    engine::App app;
    app.set_manual_clock(std::chrono::nanoseconds{16'666'667});
    engine::WindowPlugin window;
    window.exit_condition = engine::ExitCondition::DontExit;
    window.backend = windows;
    window.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>(
        std::vector{monitor(1, 0), monitor(2, 1920)});
    engine::RenderPlugin render;
    // Pacing would put waiting into the measured frame.
    render.frame_limiter = false;
    render.backend = std::make_shared<engine::FakeRenderBackend>();
    app.add_plugin(window)
        .add_plugin(render)
        .add_plugin(engine::GuiPlugin{})
        .add_plugin(engine::MeshPickingPlugin{});
    app.init_resource<Clicks>();
    app.add_systems(engine::Update, screen_outlines);
    app.add_systems(engine::GuiPass, controller_window);

    engine::World& world = app.world();
    // The result is dereferenced unchecked, so this needs the primary window to be there already,
    // after the plugins are added.
    const engine::Entity primary =
        *engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>>(world).single();
    world.spawn(engine::Camera{.target = primary},
                engine::Transform::from_xyz(0, 0, 6).looking_at(glm::vec3(0.0f), {0, 1, 0}),
                engine::PerspectiveProjection{}, engine::IsDefaultUiCamera{});
    const auto mesh = app.resource<engine::Assets<engine::Mesh>>().add(screen_quad());
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    for (int i = 0; i < 8; ++i) {
        engine::StandardMaterial material;
        // Each screen gets its own image and material, while the mesh is shared by all eight.
        material.base_color_texture = app.resource<engine::Assets<engine::Image>>().add(
            engine::Image::filled(64, 36, engine::ImageFormat::Bgra8UnormSrgb, grey));
        material.unlit = true;
        // Two rows of four: x is -3.3, -1.1, 1.1 and 3.3, y is 0.7 and then -0.7. With quads 2 by
        // 1.125 that leaves gaps of 0.2 across and 0.275 down, so no two screens overlap.
        const engine::Entity screen =
            world.spawn(engine::Mesh3d{mesh},
                        engine::MeshMaterial3d{
                            app.resource<engine::Assets<engine::StandardMaterial>>().add(material)},
                        engine::Transform::from_xyz(-3.3f + 2.2f * static_cast<float>(i % 4),
                                                    i < 4 ? 0.7f : -0.7f, 0));
        world.attach_observer(screen, engine::make_observer(count_press, {}));
        world.attach_observer(screen, engine::make_observer(count_click, {}));
    }
    world.spawn(engine::Node{}, engine::Text{"Calibrating"});
    for (int i = 0; i < 10; ++i) {
        app.update();
    }

    std::uint64_t frame = 0;
    const auto one_frame = [&] {
        // Over the first screen, moving a little each frame.
        const double dx = static_cast<double>(frame % 8);
        // The pointer runs from x 160 to 167 at y 260. The GUI window ends at y 200, so the
        // pointer stays below it; moving it up would put it over the GUI window instead of a
        // screen.
        windows->push(engine::window_event::CursorMoved{primary, glm::dvec2{160.0 + dx, 260.0}});
        // The button goes down on frame 0, up on frame 4, down again on frame 8, so eight frames
        // hold one full press and release.
        if (frame % 4 == 0) {
            windows->push(engine::window_event::MouseButtonChanged{
                primary, engine::MouseButton::left(), frame % 8 == 0});
        }
        ++frame;
        app.update();
    };
    // Taken after the warm-up, so only what the timed frames cause is compared.
    const Clicks before = app.resource<Clicks>();
    for (auto _ : state) {
        one_frame();
    }
    const Clicks after = app.resource<Clicks>();
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    // Runs shorter than one eight-frame cycle are let through, as they may end before a click is
    // complete. Longer ones must have moved both counters, by whatever amount.
    if (iterations >= 8 && (after.pressed == before.pressed || after.clicked == before.clicked)) {
        state.SkipWithError("the pointer did not reach the screens");
    }
    state.counters["entities"] = static_cast<double>(world.entities().size());
    state.SetLabel(fmt::format("{} entities, window + render + GUI + picking on fakes",
                               world.entities().size()));
}
BENCHMARK(BM_AppUpdateEnginePlugins)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
