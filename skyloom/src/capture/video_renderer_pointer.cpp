/*
 * Turns a pointer position into a (u, v) point on the screen that an entity belongs to. display_uv
 * climbs the parent links to the screen, gathers its world box and the window's logical size, then
 * pointer_pos casts a ray through one camera after another until one hits. Nothing is cached
 * between calls: the queries are read afresh.
 */
#include "capture/video_renderer_pointer.hpp"

#include "common_skf/log.hpp"

namespace skyloom {

namespace {

constexpr std::string_view kTarget = "skyloom::data::pointer";

}  // namespace

std::optional<glm::vec2> VideoRendererPointer::display_uv(engine::Entity target,
                                                          engine::Entity window,
                                                          glm::vec2 position) {
    const std::optional<engine::Entity> display = display_of(target);
    if (!display) {
        common_skf::log_error(kTarget, "Display entity not found in pointer_to_display_uv");
        return std::nullopt;
    }
    // Flat screens with a mesh box of their own don't use this one; it serves curved_screen_hit.
    const WorldBox box = hierarchy_world_aabb(*display, WorldBox{}, true);
    const engine::Window* w = windows_.get(window);
    const glm::vec2 viewport = w != nullptr ? w->logical_size() : glm::vec2(0.0f);
    auto uv = pointer_pos(*display, box, viewport, position);
    if (!uv) {
        common_skf::log_error(kTarget, "Pointer position not found in pointer_to_display_uv");
    }
    return uv;
}

// Each child is measured from a fresh WorldBox and `acc` joins once, on the way out. An entity the
// query doesn't match returns `acc` unchanged and its children aren't visited; one without a local
// box still lets its children count.
WorldBox VideoRendererPointer::hierarchy_world_aabb(engine::Entity entity, WorldBox acc,
                                                    bool include_children) {
    const auto node = boxes_.get(entity);
    if (!node) {
        return acc;
    }
    const auto& [global, local, children] = *node;
    WorldBox own = local != nullptr ? WorldBox::of(global.matrix, *local) : WorldBox{};
    if (include_children && children != nullptr) {
        for (const engine::Entity child : children->entities) {
            own = own.united(hierarchy_world_aabb(child, WorldBox{}, true));
        }
    }
    return acc.united(own);
}

// The entity itself is tested before its parents, so a screen given as target is its own answer. A
// chain that ends without a VideoRenderer gives none.
std::optional<engine::Entity> VideoRendererPointer::display_of(engine::Entity entity) {
    for (std::optional<engine::Entity> at = entity; at;) {
        const auto link = links_.get(*at);
        if (!link) {
            return std::nullopt;
        }
        const auto [parent, renderer] = *link;
        if (renderer != nullptr) {
            return at;
        }
        at = parent != nullptr ? std::optional(parent->entity) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<glm::vec2> VideoRendererPointer::pointer_pos(engine::Entity display,
                                                           const WorldBox& box,
                                                           glm::vec2 viewport,
                                                           glm::vec2 position) {
    const auto view = displays_.get(display);
    if (!view) {
        common_skf::log_error(kTarget, "Display view not found in pointer_pos");
        return std::nullopt;
    }
    const auto& [global, info] = *view;
    // A flat screen is met in its own space, so turned and scaled ones map
    // as drawn; a curved one keeps the plane through its origin.
    const engine::Aabb* mesh_box = nullptr;
    // The comparison is exact: a curvature of 0.01 already takes the curved path, as does a flat
    // screen without an Aabb, for which mesh_box stays null.
    if (info.curvature == 0.0f) {
        if (const auto node = boxes_.get(display)) {
            mesh_box = std::get<1>(*node);
        }
    }
    // The first camera whose ray hits decides. A camera without a ray, or whose ray misses, is
    // logged and the next one tried.
    for (auto [camera, camera_place, projection] : cameras_) {
        const auto ray = engine::viewport_to_world(camera_place, projection, viewport, position);
        if (!ray) {
            common_skf::log_error(kTarget, "Ray not found in pointer_to_display_uv");
            continue;
        }
        const ScreenHit hit = mesh_box != nullptr
                                  ? flat_screen_hit(*ray, global.matrix, *mesh_box)
                                  : curved_screen_hit(*ray, global.matrix, box);
        if (hit) {
            return *hit;
        }
        common_skf::log_error(kTarget, "{}", hit.error());
    }
    return std::nullopt;
}

}  // namespace skyloom
