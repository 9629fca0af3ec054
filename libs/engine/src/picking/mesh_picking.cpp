/*
 * Finds the mesh under the pointer when a mouse button changes and triggers Pressed and Click on
 * its entity. The pointer becomes a ray through the window's camera, the ray is tested against the
 * triangles of the meshes, and the nearest hit wins. A press is remembered per button until its
 * release, which is a click only if both hit the same entity. Pointer positions are logical, as
 * are the GUI rectangles that can hide a mesh.
 */
#include "engine/picking/mesh_picking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "engine/app.hpp"
#include "engine/gui/gui_areas.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"

namespace engine {

namespace {

// Möller–Trumbore, both faces; t along the (unnormalised) ray.
std::optional<float> ray_triangle(glm::vec3 origin, glm::vec3 dir, glm::vec3 a, glm::vec3 b,
                                  glm::vec3 c) {
    const glm::vec3 e1 = b - a;
    const glm::vec3 e2 = c - a;
    const glm::vec3 p = glm::cross(dir, e2);
    // Near zero when the ray runs parallel to the triangle or the triangle has no area; dividing
    // by it would be meaningless. Testing the magnitude keeps triangles seen from behind.
    const float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-12f) {
        return std::nullopt;
    }
    const float inv = 1.0f / det;
    const glm::vec3 s = origin - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) {
        return std::nullopt;
    }
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(dir, q) * inv;
    // u and v are the shares of the edges e1 and e2, and inside the triangle their sum is at most
    // 1. For corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1), u and
    // v are 0.25 and t is 1.
    if (v < 0.0f || u + v > 1.0f) {
        return std::nullopt;
    }
    const float t = glm::dot(e2, q) * inv;
    // The triangle lies behind the ray's origin.
    if (t < 0.0f) {
        return std::nullopt;
    }
    return t;
}

// A press that met no mesh is recorded with an empty hit, so that dragging onto a mesh and
// releasing there is no click.
struct PressRecord {
    std::optional<Entity> hit;
    std::chrono::nanoseconds at{0};
};

// Holds at most one record per button, because a new press removes the earlier one first.
struct PickState {
    std::vector<std::pair<MouseButton, PressRecord>> presses;

    PressRecord* find(MouseButton b) {
        for (auto& [button, record] : presses) {
            if (button == b) {
                return &record;
            }
        }
        return nullptr;
    }
};

// An empty hit means the pointer is in the window but on no mesh; with the pointer in no window
// there is no Pick at all.
struct Pick {
    Entity window;
    glm::vec2 position;
    std::optional<std::pair<Entity, RayHit>> hit;
};

using Cameras = Query<const Camera&, const PerspectiveProjection&, const GlobalTransform&>;
using Pickable = Query<Entity, const Mesh3d&, const GlobalTransform&>;

// The first window with the pointer in it, and the nearest mesh under it.
std::optional<Pick> pick(Query<Entity, const Window&>& windows, Cameras& cameras,
                         Pickable& pickable, const Assets<Mesh>& meshes) {
    for (auto [window_entity, window] : windows) {
        if (!window.cursor_position) {
            continue;
        }
        const float s = window.scale_factor > 0.0f ? window.scale_factor : 1.0f;
        const glm::vec2 position = glm::vec2(*window.cursor_position) / s;
        const Camera* best = nullptr;
        const PerspectiveProjection* projection = nullptr;
        const GlobalTransform* transform = nullptr;
        for (auto [camera, proj, global] : cameras) {
            // The active camera with the highest order on this window is used; between equal
            // orders the first one found stays.
            if (camera.active && camera.target == window_entity &&
                (best == nullptr || camera.order > best->order)) {
                best = &camera;
                projection = &proj;
                transform = &global;
            }
        }
        Pick result{window_entity, position, std::nullopt};
        // A window without a usable camera still ends the search, and its Pick carries no hit.
        if (best == nullptr) {
            return result;
        }
        const auto ray =
            viewport_to_world(*transform, *projection, window.logical_size(), position);
        if (!ray) {
            return result;
        }
        for (auto [e, mesh, global] : pickable) {
            const Mesh* m = meshes.get(mesh.mesh);
            if (m == nullptr) {
                continue;
            }
            // Distances are in world units, so meshes of different scales compare correctly. At
            // equal distance the earlier mesh stays.
            if (auto hit = ray_mesh_hit(*ray, *m, global.matrix);
                hit && (!result.hit || hit->distance < result.hit->second.distance)) {
                result.hit = std::make_pair(e, *hit);
            }
        }
        return result;
    }
    return std::nullopt;
}

// Observers run when the commands are applied, right after this system, in
// the order the presses and releases are handled here.
void pick_meshes(Local<PickState>& state, const ButtonInput<MouseButton>& buttons, const Time& time,
                 Query<Entity, const Window&> windows, Cameras cameras, Pickable pickable,
                 const Assets<Mesh>& meshes, const GuiAreas* gui, Commands& commands) {
    // Without a button change there is nothing to trigger, so the ray test over all meshes is
    // skipped.
    if (buttons.get_just_pressed().empty() && buttons.get_just_released().empty()) {
        return;
    }
    const std::vector<MouseButton> pressed = buttons.get_just_pressed();
    const std::vector<MouseButton> released = buttons.get_just_released();
    const auto now = time.elapsed();
    std::optional<Pick> p = pick(windows, cameras, pickable, meshes);
    // Over a GUI window the button is the GUI's: no mesh behind it is hit.
    if (p && gui != nullptr && gui->contains(p->window, p->position)) {
        p->hit.reset();
    }
    const auto release = [&](const MouseButton& b) {
        PressRecord* record = state->find(b);
        if (record == nullptr) {
            return;
        }
        // Copied, because the erase on the next line ends the life of what the pointer refers to.
        const PressRecord press = *record;
        std::erase_if(state->presses, [&](const auto& r) { return r.first == b; });
        // The record is already gone here, so a release elsewhere, over the GUI or outside the
        // windows ends the press without a click.
        if (p && p->hit && press.hit == p->hit->first) {
            commands.trigger(p->hit->first,
                             Click{b, p->window, p->position, p->hit->second, now - press.at});
        }
    };
    // A button that went down and up within the frame (not held now) was
    // pressed first: its release follows its press below. Any other release
    // ends the click of an earlier press before a new press starts one.
    std::vector<MouseButton> within_frame;
    for (const MouseButton& b : released) {
        // Down and up in one frame leaves the button not held. Up and then down again leaves it
        // held, so that release belongs to the earlier press.
        if (buttons.just_pressed(b) && !buttons.pressed(b)) {
            within_frame.push_back(b);
        }
    }
    const auto clicked_within_frame = [&](const MouseButton& b) {
        return std::find(within_frame.begin(), within_frame.end(), b) != within_frame.end();
    };
    for (const MouseButton& b : released) {
        if (!clicked_within_frame(b)) {
            release(b);
        }
    }
    for (const MouseButton& b : pressed) {
        // Drops a record whose release was never seen, keeping one per button.
        std::erase_if(state->presses, [&](const auto& r) { return r.first == b; });
        PressRecord record{std::nullopt, now};
        if (p && p->hit) {
            record.hit = p->hit->first;
        }
        state->presses.emplace_back(b, record);
        // Queued before the release below, so the entity gets Pressed ahead of Click even for a
        // tap within one frame.
        if (p && p->hit) {
            commands.trigger(p->hit->first, Pressed{b, p->window, p->position, p->hit->second});
        }
        if (clicked_within_frame(b)) {
            release(b);
        }
    }
}

}  // namespace

// Moves the ray into the mesh's local space instead of transforming each vertex. The direction has
// w = 0, so translation does not affect it, and it is not normalised.
std::optional<RayHit> ray_mesh_hit(const Ray3d& ray, const Mesh& mesh, const glm::mat4& model) {
    const glm::mat4 inverse = glm::inverse(model);
    const glm::vec3 origin = glm::vec3(inverse * glm::vec4(ray.origin, 1.0f));
    const glm::vec3 dir = glm::vec3(inverse * glm::vec4(ray.direction, 0.0f));
    // A model matrix without an inverse, such as one with a zero scale, yields infinities or NaN.
    // One such component makes the whole sum non-finite.
    if (!std::isfinite(origin.x + origin.y + origin.z + dir.x + dir.y + dir.z)) {
        return std::nullopt;
    }
    const auto& pos = mesh.positions;
    const std::size_t count = mesh.indices.empty() ? pos.size() : mesh.indices.size();
    std::optional<float> nearest;
    // Without indices, each three positions in a row form a triangle. An incomplete last group is
    // ignored: a count of 7 gives triangles at 0 and 3.
    for (std::size_t i = 0; i + 2 < count; i += 3) {
        std::uint32_t ia = static_cast<std::uint32_t>(i);
        std::uint32_t ib = ia + 1;
        std::uint32_t ic = ia + 2;
        if (!mesh.indices.empty()) {
            ia = mesh.indices[i];
            ib = mesh.indices[i + 1];
            ic = mesh.indices[i + 2];
        }
        // A triangle that names a missing vertex is skipped, and the rest of the mesh is still
        // tested.
        if (ia >= pos.size() || ib >= pos.size() || ic >= pos.size()) {
            continue;
        }
        if (auto t = ray_triangle(origin, dir, pos[ia], pos[ib], pos[ic]);
            t && (!nearest || *t < *nearest)) {
            nearest = t;
        }
    }
    if (!nearest) {
        return std::nullopt;
    }
    // t is in local units; the world point gives the world distance.
    const glm::vec3 world_point = glm::vec3(model * glm::vec4(origin + dir * *nearest, 1.0f));
    return RayHit{glm::length(world_point - ray.origin), world_point};
}

void MeshPickingPlugin::build(App& app) const {
    // pick_meshes takes the mesh assets by reference, so the resource has to be present even if
    // nothing else adds it.
    app.init_resource<Assets<Mesh>>();
    app.add_systems(PreUpdate, pick_meshes);
}

}  // namespace engine
