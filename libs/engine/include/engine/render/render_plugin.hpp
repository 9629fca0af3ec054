#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/color.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_backend.hpp"
#include "engine/render/ui.hpp"
#include "engine/time.hpp"
#include "engine/window/window.hpp"

struct ImGuiContext;

namespace engine {

class App;

/// How BGRA images reach an sRGB texture.
enum class TextureUpload : std::uint8_t {
    /// The bytes declared RGBA, red and blue swapped back by the texture's swizzle.
    SwizzledRgba,
    /// The bytes declared GL_BGRA; the driver reorders them.
    Bgra,
};

/// The renderer. The OpenGL context is made when the plugin is built (on a
/// hidden window of the window back end, shared by every window later), so
/// the window plugin comes first; without one it prints "Unable to find a
/// GPU! Make sure you have installed required drivers!" and ends the
/// program. Registers the asset stores of images, meshes and materials,
/// Gizmos, PipelineCache and the UI context;
/// PostUpdate keeps cameras' aspect ratios and meshes' Aabb current; Render
/// uploads changed assets, draws every active camera into its window, the
/// UI nodes over the default UI camera's window, then paces the frame. A
/// window is drawn and presented only when its picture would change: a new
/// or exposed window, a new size, an upload of an image or mesh it shows, a camera,
/// transform, mesh, material, line or UI draw data that differs from the
/// last drawn frame; otherwise it keeps showing that frame.
struct RenderPlugin {
    bool frame_limiter = true;
    /// Measured on llvmpipe (bench/render_frame_bench): the swizzled upload
    /// is the cheaper one.
    TextureUpload texture_upload = TextureUpload::SwizzledRgba;
    /// The back end; none (the default) opens the OpenGL one on the window
    /// back end. Tests hand in a fake.
    std::shared_ptr<RenderBackend> backend;

    void build(App& app) const;
};

/// The renderer's pipeline cache as the main world sees it (a resource,
/// written each frame).
struct PipelineCache {
    std::size_t waiting = 0;
    std::size_t waiting_count() const { return waiting; }
};

/// Sleeps each frame to the rate of the primary window's monitor, 60 Hz when
/// that reports none (a resource). Inputs that come at a steady rate of their
/// own, such as a capture's pictures, reach the screen soonest when a frame
/// starts just after they come; a system that takes one notes how long it
/// waited for the frame, and the next frame starts a little sooner or later.
struct FrameLimiter {
    bool enabled = true;
    std::optional<std::chrono::steady_clock::time_point> next;
    /// The shortest wait noted since the last frame was paced.
    std::optional<std::chrono::nanoseconds> input_wait;

    void note_input_wait(std::chrono::nanoseconds wait) {
        input_wait = input_wait ? std::min(*input_wait, wait) : wait;
    }
};

/// The frame period for a refresh rate in millihertz (none or 0: 60 Hz).
std::chrono::nanoseconds frame_period(std::optional<std::uint32_t> refresh_millihertz);

/// How far the next frame's start moves when the newest input a frame took
/// had waited `wait` for it: toward a wait of a sixth of the period, which
/// leaves room for the input's own jitter, by at most a sixteenth of the
/// period a frame, so the frames' pace changes too little to see; within a
/// sixteenth of that wait, not at all.
std::chrono::nanoseconds frame_shift_toward_input(std::chrono::nanoseconds wait,
                                                  std::chrono::nanoseconds period);

/// The Dear ImGui context the renderer draws UI nodes with (a resource).
/// A GUI layer starts the frame itself (with input) and sets frame_started;
/// otherwise the renderer starts it just before drawing.
struct UiContext {
    /// Shared with the GPU back end, whose ImGui renderer needs it to the end.
    std::shared_ptr<ImGuiContext> context;
    bool frame_started = false;
};

/// The back end in use (a resource).
struct Renderer {
    std::shared_ptr<RenderBackend> backend;
};

/// The window UI nodes go to: the default UI camera's target, else the
/// primary window (a system parameter).
class UiWindow : public QuerySet {
  public:
    explicit UiWindow(World& world) : ui_cameras_(world), primary_(world), windows_(world) {}

    std::optional<Entity> entity();
    /// Its Window component, null when there is no such window.
    const Window* window();

  private:
    Query<const Camera&, With<IsDefaultUiCamera>> ui_cameras_;
    Query<Entity, With<Window>, With<PrimaryWindow>> primary_;
    Query<const Window&> windows_;
};

/// Starts the ImGui frame for the UI window: display size, scale and delta.
void begin_ui_frame(UiContext& ui, UiWindow& target, const Time& time);

}  // namespace engine
