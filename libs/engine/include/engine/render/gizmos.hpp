#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "engine/render/color.hpp"

namespace engine {

/// Immediate line drawing in world space (a resource): what is added during
/// a frame is drawn at its end, once, by every camera.
class Gizmos {
  public:
    struct Vertex {
        glm::vec3 position;
        Color color;
    };

    void line(glm::vec3 from, glm::vec3 to, Color color);
    void line_strip(const std::vector<glm::vec3>& points, Color color);

    /// Pairs of vertices, one pair per segment.
    const std::vector<Vertex>& segments() const { return segments_; }
    void clear() { segments_.clear(); }

  private:
    std::vector<Vertex> segments_;
};

}  // namespace engine
