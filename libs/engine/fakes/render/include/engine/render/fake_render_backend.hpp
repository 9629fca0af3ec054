#pragma once

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/render/render_backend.hpp"

namespace engine {

/// Render back end for headless tests: keeps copies of what was uploaded and
/// the last frame it was given, and counts the times each window was drawn.
class FakeRenderBackend final : public RenderBackend {
  public:
    explicit FakeRenderBackend(std::size_t pipelines = 2) : waiting_(pipelines) {}

    /// Keeps the uploaded pixels in the copy's data, not what lent them.
    void upload_image(Handle<Image> handle, const Image& image) override {
        Image& copy = images[handle] = image;
        const auto pixels = image.pixels();
        copy.data.assign(pixels.begin(), pixels.end());
        copy.lent.reset();
        ++image_uploads;
        most_images_held = std::max(most_images_held, images.size());
    }
    void remove_image(Handle<Image> handle) override { images.erase(handle); }
    void upload_mesh(Handle<Mesh> handle, const Mesh& mesh) override {
        meshes[handle] = mesh;
        ++mesh_uploads;
    }
    void remove_mesh(Handle<Mesh> handle) override { meshes.erase(handle); }
    void draw(const std::vector<WindowDraw>& windows, ImDrawData* ui) override {
        last_frame = windows;
        last_ui = ui;
        ++frames;
        for (const WindowDraw& w : windows) {
            ++window_draws[w.window];
        }
    }
    std::size_t pipelines_waiting() const override { return waiting_; }
    void compile_pending() override {
        if (waiting_ > 0) {
            --waiting_;
        }
    }

    std::unordered_map<Handle<Image>, Image> images;
    std::unordered_map<Handle<Mesh>, Mesh> meshes;
    int image_uploads = 0;
    /// The most textures held at once.
    std::size_t most_images_held = 0;
    int mesh_uploads = 0;
    std::vector<WindowDraw> last_frame;
    ImDrawData* last_ui = nullptr;
    int frames = 0;
    std::unordered_map<Entity, int> window_draws;

  private:
    std::size_t waiting_;
};

}  // namespace engine
