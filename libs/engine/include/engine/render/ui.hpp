#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/color.hpp"

namespace engine {

/// A length of a UI node: automatic, logical pixels or a percentage of the
/// parent's (or the window's) size on the same axis.
struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0f;

    static constexpr Val automatic() { return {}; }
    static constexpr Val px(float v) { return {Kind::Px, v}; }
    static constexpr Val percent(float v) { return {Kind::Percent, v}; }
    bool operator==(const Val&) const = default;
};

enum class PositionType : std::uint8_t { Relative, Absolute };
enum class JustifyContent : std::uint8_t { Start, Center };
enum class AlignItems : std::uint8_t { Start, Center };

/// A UI box (a component). A small layout, no flexbox: children of a node
/// flow in a row, placed by justify_content along it and align_items across
/// it; an absolute node is placed by its left/right/top/bottom offsets
/// inside its parent (the window for a root node). UI nodes draw over the
/// 3D view of the default UI camera's window.
struct Node {
    Val width;
    Val height;
    PositionType position_type = PositionType::Relative;
    Val left;
    Val right;
    Val top;
    Val bottom;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Start;
};

/// Text on a node, in the default font; shown exactly as given, never read
/// as a format.
struct Text {
    std::string text;
    float font_size = 20.0f;
    Color color = Color::white();
};

struct TextShadow {
    glm::vec2 offset{4.0f, 4.0f};
    Color color = Color::srgb(0.0f, 0.0f, 0.0f, 0.75f);
};

/// One text to draw, in logical pixels of the window.
struct UiTextDraw {
    Entity entity;
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
    const Text* text = nullptr;
    const TextShadow* shadow = nullptr;
};

/// Measures a text in logical pixels.
using TextMeasure = std::function<glm::vec2(const Text&)>;

/// The UI nodes with what their layout reads (a system parameter).
using UiNodes =
    Query<Entity, const Node&, const Text*, const TextShadow*, const Parent*, const Children*>;

/// Lays out every UI node tree in a viewport and returns the texts to draw,
/// in tree order (roots in spawn order).
std::vector<UiTextDraw> layout_ui(UiNodes& nodes, glm::vec2 viewport, const TextMeasure& measure);
std::vector<UiTextDraw> layout_ui(World& world, glm::vec2 viewport, const TextMeasure& measure);

}  // namespace engine
