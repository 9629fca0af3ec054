#pragma once

#include <optional>

#include <glm/vec2.hpp>

#include "capture/pointer_mapping.hpp"
#include "capture/video_renderer.hpp"
#include "engine/entity.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"

namespace skyloom {

/// Where a pointer event lands on the screen under it (a system parameter):
/// the screen found up the parent links, the rays of the cameras through
/// the pointer met with it. Failures are logged.
class VideoRendererPointer : public engine::QuerySet {
  public:
    explicit VideoRendererPointer(engine::World& world)
        : links_(world), displays_(world), cameras_(world), boxes_(world), windows_(world) {}

    /// The point (u, v) of the screen that `target` belongs to, hit at the
    /// pointer's position in logical pixels of `window`; none when no
    /// camera's ray meets the screen within its bounds.
    std::optional<glm::vec2> display_uv(engine::Entity target, engine::Entity window,
                                        glm::vec2 position);

    /// The world box of the entity and, when asked, of its descendants,
    /// united with `acc`.
    WorldBox hierarchy_world_aabb(engine::Entity entity, WorldBox acc, bool include_children);

  private:
    std::optional<engine::Entity> display_of(engine::Entity entity);
    std::optional<glm::vec2> pointer_pos(engine::Entity display, const WorldBox& box,
                                         glm::vec2 viewport, glm::vec2 position);

    engine::Query<const engine::Parent*, const VideoRenderer*> links_;
    engine::Query<const engine::GlobalTransform&, const VideoRendererInfo&> displays_;
    engine::Query<const engine::Camera&, const engine::GlobalTransform&,
                  const engine::PerspectiveProjection&>
        cameras_;
    engine::Query<const engine::GlobalTransform&, const engine::Aabb*, const engine::Children*>
        boxes_;
    engine::Query<const engine::Window&> windows_;
};

}  // namespace skyloom
