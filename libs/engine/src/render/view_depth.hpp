#pragma once

#include <optional>
#include <span>

#include "engine/render/mesh.hpp"
#include "engine/render/render_backend.hpp"

namespace engine {

/// Whether a view needs the depth test, given its items' bounds in their
/// meshes' space (one per item, none when unknown). It does not when nothing it draws
/// can hide anything else: every item flat, wholly in front of the camera
/// and alone on its part of the window, and no line drawn. On software GL
/// the depth buffer costs a quarter of such a frame.
bool needs_depth_test(const ViewDraw& view, std::span<const std::optional<Aabb>> bounds);

}  // namespace engine
