#pragma once

#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/render/render_backend.hpp"
#include "engine/render/render_plugin.hpp"

namespace engine {

class WindowBackend;

/// The OpenGL 3.3 core back end on a window back end's GL surfaces: makes
/// the shared context, loads the functions and readies ImGui's OpenGL3
/// renderer (the current ImGui context). An error when no such context can
/// be made.
[[nodiscard]] tl::expected<std::shared_ptr<RenderBackend>, std::string> open_gl_render_backend(
    std::shared_ptr<WindowBackend> windows, std::shared_ptr<ImGuiContext> ui, TextureUpload upload);

/// What the window shows now, RGBA rows from the top, for checks and tests.
std::vector<std::uint8_t> read_window_pixels(RenderBackend& backend, Entity window);

}  // namespace engine
