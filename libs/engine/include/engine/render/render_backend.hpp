#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/asset.hpp"
#include "engine/entity.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh.hpp"

struct ImDrawData;

namespace engine {

/// One mesh to draw, resolved from its entity and material.
struct DrawItem {
    Handle<Mesh> mesh;
    std::optional<Handle<Image>> image;
    glm::vec4 color{1.0f};  ///< linear
    glm::mat4 model{1.0f};
    bool cull_back = true;
    bool blend = false;
    bool operator==(const DrawItem&) const = default;
};

struct LineVertex {
    glm::vec3 position{0.0f};
    glm::vec4 color{1.0f};  ///< linear
    bool operator==(const LineVertex&) const = default;
};

/// What one camera draws.
struct ViewDraw {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};  ///< linear
    std::vector<DrawItem> items;
    std::vector<LineVertex> lines;  ///< pairs
    /// Off when none of the view's meshes and lines can hide another.
    bool depth_test = true;
    bool operator==(const ViewDraw&) const = default;
};

/// One window's frame: its cameras in order (the first clears), then the UI.
struct WindowDraw {
    Entity window;
    std::vector<ViewDraw> views;
    bool ui = false;
    bool operator==(const WindowDraw&) const = default;
};

/// The GPU side of the renderer. The render systems keep its images and
/// meshes in step with the asset stores and hand it one frame at a time.
class RenderBackend {
  public:
    virtual ~RenderBackend() = default;

    /// Creates the texture from the image's pixels, or writes the image's
    /// changed rows (all of them when it names none) into the texture it has
    /// of that size and format.
    virtual void upload_image(Handle<Image> handle, const Image& image) = 0;
    virtual void remove_image(Handle<Image> handle) = 0;
    virtual void upload_mesh(Handle<Mesh> handle, const Mesh& mesh) = 0;
    virtual void remove_mesh(Handle<Mesh> handle) = 0;

    /// Draws and presents the windows given (the renderer leaves out those
    /// whose picture would not change); `ui` goes onto the windows whose
    /// WindowDraw asks for it.
    virtual void draw(const std::vector<WindowDraw>& windows, ImDrawData* ui) = 0;

    /// Pipelines (shader programs) not compiled yet; draws that need one are
    /// skipped until it is. compile_pending compiles the next one.
    virtual std::size_t pipelines_waiting() const = 0;
    virtual void compile_pending() = 0;

    /// Once a frame, after its draw: lets go of what the back end kept for
    /// a while.
    virtual void between_frames() {}
};

}  // namespace engine
