/*
 * Builds a complete app on fake window and render back ends for the render tests. Construction
 * adds the window plugin, then the render plugin, finds the primary window and aims a camera at
 * it; tests then spawn quads, push window events, update the app and inspect the shared back ends.
 */
#pragma once

#include <engine/app.hpp>
#include <engine/render/fake_render_backend.hpp>
#include <engine/render/render_plugin.hpp>
#include <engine/window/fake_window_backend.hpp>
#include <engine/window/window_plugin.hpp>
#include <platform/fake/fake_monitor_enumeration.hpp>

namespace engine::fake {

/// A unit quad in the xy plane facing +z (counter-clockwise from +z).
inline Mesh quad_mesh(float half = 0.5f) {
    Mesh m;
    m.positions = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the same winding.
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

/// An app on fake back ends with one 1280x720 primary window and a camera
/// at (0, 0, 5) looking at the origin.
struct FakeScene {
    // Shared with the plugins, so a test can push events and read results while the app runs.
    std::shared_ptr<FakeWindowBackend> windows = std::make_shared<FakeWindowBackend>();
    std::shared_ptr<FakeRenderBackend> renderer = std::make_shared<FakeRenderBackend>();
    App app;
    Entity window;
    Entity camera;

    FakeScene() {
        app.set_manual_clock(std::chrono::milliseconds(10));
        WindowPlugin w;
        w.exit_condition = ExitCondition::DontExit;
        w.backend = windows;
        w.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>();
        app.add_plugin(w);
        RenderPlugin r;
        // Updates must not wait for a frame's time to pass.
        r.frame_limiter = false;
        r.backend = renderer;
        app.add_plugin(r);
        // Adding the window plugin has already spawned the primary window, so no update is needed
        // first.
        window = *Query<Entity, With<PrimaryWindow>>(app.world()).single();
        camera = app.world().spawn(
            Camera{.target = window},
            Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0)),
            PerspectiveProjection{}, IsDefaultUiCamera{});
    }

    Entity spawn_quad(glm::vec3 at, std::optional<Handle<Image>> image = std::nullopt) {
        // Quads get their own mesh and material, so changing one leaves the others alone.
        auto mesh = app.resource<Assets<Mesh>>().add(quad_mesh());
        StandardMaterial material;
        material.base_color_texture = image;
        material.unlit = true;
        auto mat = app.resource<Assets<StandardMaterial>>().add(material);
        return app.world().spawn(Mesh3d{mesh}, MeshMaterial3d{mat},
                                 Transform::from_xyz(at.x, at.y, at.z));
    }
};

}  // namespace engine::fake
