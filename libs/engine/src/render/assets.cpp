/*
 * Does the CPU side of rendering data without calling a graphics API: colour conversion, triangle
 * filtering, bounding boxes, plain images, projection, pointer rays and line segments. Most
 * functions stand alone and work from their arguments. viewport_to_world is tied to
 * PerspectiveProjection::matrix, whose depth range of -1 to 1 it relies on when it picks points on
 * the near and far planes. Where there may be no answer, the result is an empty optional.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/camera.hpp"
#include "engine/render/color.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace engine {

namespace {
float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

// Alpha is not gamma-encoded, so it passes through unchanged.
glm::vec4 Color::to_linear() const {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
}

std::vector<std::uint32_t> drawable_triangle_indices(const Mesh& mesh) {
    const auto vertex_count = mesh.positions.size();
    std::vector<std::uint32_t> out;
    if (mesh.indices.empty()) {
        // Integer division drops an incomplete last triangle: 8 vertices give 8 / 3 * 3 = 6
        // indices, 0 to 5.
        out.resize(vertex_count / 3 * 3);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint32_t>(i);
        }
        return out;
    }
    out.reserve(mesh.indices.size());
    const auto& in = mesh.indices;
    for (std::size_t t = 0; t + 2 < in.size(); t += 3) {
        // One index out of range drops the whole triangle, so the rest keep their grouping by
        // three.
        if (in[t] < vertex_count && in[t + 1] < vertex_count && in[t + 2] < vertex_count) {
            out.insert(out.end(), {in[t], in[t + 1], in[t + 2]});
        }
    }
    return out;
}

std::optional<Aabb> Aabb::of(const Mesh& mesh) {
    if (mesh.positions.empty()) {
        return std::nullopt;
    }
    glm::vec3 lo = mesh.positions.front();
    glm::vec3 hi = lo;
    for (const glm::vec3& p : mesh.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Centre and half extents: bounds 1 and 5 on an axis give centre 3 and half extent 2.
    return Aabb{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

Image Image::filled(std::uint32_t width, std::uint32_t height, ImageFormat format,
                    const std::uint8_t (&pixel)[4]) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.fill = std::array{pixel[0], pixel[1], pixel[2], pixel[3]};
    return image;
}

glm::mat4 PerspectiveProjection::matrix() const {
    return glm::perspectiveRH_NO(fov, aspect_ratio, near, far);
}

std::optional<Ray3d> viewport_to_world(const GlobalTransform& camera,
                                       const PerspectiveProjection& projection,
                                       glm::vec2 viewport_size, glm::vec2 position) {
    if (viewport_size.x <= 0.0f || viewport_size.y <= 0.0f) {
        return std::nullopt;
    }
    // The pointer's origin is the top-left corner; NDC y grows upwards.
    const glm::vec2 ndc{position.x / viewport_size.x * 2.0f - 1.0f,
                        1.0f - position.y / viewport_size.y * 2.0f};
    // Undoes the projection first, clip to view space, then applies the camera's transform to
    // reach world space.
    const glm::mat4 inverse = camera.matrix * glm::inverse(projection.matrix());
    const glm::vec4 near = inverse * glm::vec4(ndc, -1.0f, 1.0f);
    const glm::vec4 far = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    if (near.w == 0.0f || far.w == 0.0f) {
        return std::nullopt;
    }
    const glm::vec3 a = glm::vec3(near) / near.w;
    const glm::vec3 b = glm::vec3(far) / far.w;
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    // Written as a negation so that a NaN length is rejected too.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return std::nullopt;
    }
    return Ray3d{a, d / length};
}

void Gizmos::line(glm::vec3 from, glm::vec3 to, Color color) {
    segments_.push_back({from, color});
    segments_.push_back({to, color});
}

void Gizmos::line_strip(const std::vector<glm::vec3>& points, Color color) {
    // Starting at 1 makes empty and one-point strips add nothing.
    for (std::size_t i = 1; i < points.size(); ++i) {
        line(points[i - 1], points[i], color);
    }
}

}  // namespace engine
