#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"
#include "engine/render/render_backend.hpp"

struct ImDrawData;

namespace engine {

/// Tells which windows' next picture would differ from the one they show,
/// from what the frame hands the back end: the window's views (cameras,
/// meshes with their transforms and materials, lines), the upload each
/// drawn image and mesh last had, the UI draw data over it, its size and
/// the pipelines still compiling. A window it has not seen, or one whose
/// inputs differ in any way, has changed; the others keep their last
/// picture, so a still world costs no drawing.
class WindowChangeDetector {
  public:
    /// What a window's picture is made of beside its WindowDraw.
    struct Inputs {
        glm::uvec2 size{0};
        std::size_t pipelines_waiting = 0;
        /// The upload serial of each item's image (0 without one) and mesh,
        /// in item order.
        std::vector<std::uint64_t> uploads;
        /// The UI draw data's content when the window carries the UI.
        std::vector<std::byte> ui;
        bool operator==(const Inputs&) const = default;
    };

    /// Starts a frame: windows not named again before the next one are
    /// forgotten.
    void begin_frame();
    /// True when the window must be drawn this frame; then remembers its
    /// inputs as drawn.
    bool changed(const WindowDraw& draw, Inputs& inputs);
    /// The window's picture was lost: it counts as new.
    void forget(Entity window) { shown_.erase(window); }

  private:
    struct Shown {
        WindowDraw draw;
        Inputs inputs;
        std::uint64_t frame = 0;
    };
    std::unordered_map<Entity, Shown> shown_;
    std::uint64_t frame_ = 0;
};

/// Writes the content of Dear ImGui's draw data (vertices, indices,
/// commands, display area) into `out`, replacing what it held; equal output
/// means an equal picture.
void ui_draw_content(const ImDrawData* data, std::vector<std::byte>& out);

}  // namespace engine
