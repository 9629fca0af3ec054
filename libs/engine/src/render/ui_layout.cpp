/*
 * Works out where the texts in a tree of UI nodes go and returns them in drawing order. layout_ui
 * finds the roots, sizes each against the viewport and hands it to Layout::place, which walks down
 * the tree and appends to out. Sizes come from the children up, positions from the parent down.
 * The result points to the Text and TextShadow components, so it is valid only while they stay in
 * place.
 */
#include <algorithm>

#include <glm/common.hpp>

#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/ui.hpp"

namespace engine {

namespace {

struct Rect {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};

struct Layout {
    UiNodes& nodes;
    const TextMeasure& measure;
    std::vector<UiTextDraw> out;

    // Percent is taken of the parent's side: 25 of 800 gives 200. Auto gives the caller's
    // fallback.
    static float resolve(Val v, float parent, float automatic) {
        switch (v.kind) {
            case Val::Kind::Px:
                return v.value;
            case Val::Kind::Percent:
                return parent * v.value / 100.0f;
            case Val::Kind::Auto:
                break;
        }
        return automatic;
    }

    // An entity outside the query gets one shared default node, so the reference is valid either
    // way.
    const Node& node_of(Entity e) {
        static const Node kNone;
        const auto n = nodes.get(e);
        return n ? std::get<const Node&>(*n) : kNone;
    }
    const Text* text_of(Entity e) {
        const auto n = nodes.get(e);
        return n ? std::get<const Text*>(*n) : nullptr;
    }
    const TextShadow* shadow_of(Entity e) {
        const auto n = nodes.get(e);
        return n ? std::get<const TextShadow*>(*n) : nullptr;
    }

    // Keeps the children's order and leaves out those that are not UI nodes. A node below such a
    // child is laid out as a root by layout_ui.
    std::vector<Entity> node_children(Entity e) {
        std::vector<Entity> found;
        const auto n = nodes.get(e);
        if (const Children* children = n ? std::get<const Children*>(*n) : nullptr) {
            for (Entity c : children->entities) {
                if (nodes.contains(c)) {
                    found.push_back(c);
                }
            }
        }
        return found;
    }

    // The size a node takes before its parent places it.
    glm::vec2 size_of(Entity e, glm::vec2 parent) {
        const Node& node = node_of(e);
        glm::vec2 content{0.0f};
        if (const Text* text = text_of(e)) {
            content = measure(*text);
        }
        // Children are measured only if a side depends on them. They form one row: 100 by 20
        // beside 60 by 30 makes 160 by 30, and a larger text widens that. Absolute children take
        // no room. The children get the same parent size, as this node's own is not known yet.
        if (node.width.kind == Val::Kind::Auto || node.height.kind == Val::Kind::Auto) {
            glm::vec2 row{0.0f};
            for (Entity c : node_children(e)) {
                if (node_of(c).position_type == PositionType::Relative) {
                    const glm::vec2 s = size_of(c, parent);
                    row.x += s.x;
                    row.y = std::max(row.y, s.y);
                }
            }
            content = glm::max(content, row);
        }
        return {resolve(node.width, parent.x, content.x),
                resolve(node.height, parent.y, content.y)};
    }

    void place(Entity e, Rect rect) {
        if (const Text* text = text_of(e)) {
            // Added before the children, so their texts are drawn over this one.
            out.push_back(UiTextDraw{e, rect.position, measure(*text), text, shadow_of(e)});
        }
        const Node& node = node_of(e);
        const std::vector<Entity> children = node_children(e);
        // The row's full width must be known before its first child can be centred, hence a pass
        // for sizes ahead of the placing.
        std::vector<std::pair<Entity, glm::vec2>> flow;
        float row_width = 0.0f;
        for (Entity c : children) {
            if (node_of(c).position_type == PositionType::Relative) {
                const glm::vec2 s = size_of(c, rect.size);
                flow.emplace_back(c, s);
                row_width += s.x;
            }
        }
        float x = rect.position.x;
        if (node.justify_content == JustifyContent::Center) {
            // A row of 160 in a width of 800 starts 320 in; one wider than its parent starts left
            // of it.
            x += (rect.size.x - row_width) * 0.5f;
        }
        for (Entity c : children) {
            const Node& child = node_of(c);
            if (child.position_type == PositionType::Absolute) {
                place(c, absolute_rect(child, size_of(c, rect.size), rect));
                continue;
            }
            // Found for each Relative child, as the first pass stored it by the same test. A
            // further position type would need an entry too, or this reads past the end.
            const glm::vec2 s = std::find_if(flow.begin(), flow.end(), [&](const auto& f) {
                                    return f.first == c;
                                })->second;
            float y = rect.position.y;
            if (node.align_items == AlignItems::Center) {
                y += (rect.size.y - s.y) * 0.5f;
            }
            // Moves only this child: x below advances by its size alone.
            const glm::vec2 offset{resolve(child.left, rect.size.x, 0.0f),
                                   resolve(child.top, rect.size.y, 0.0f)};
            place(c, Rect{glm::vec2{x, y} + offset, s});
            x += s.x;
        }
    }

    // left wins over right and top over bottom; with both Auto the parent's edge is used. With
    // right at 10, a width of 100 and a parent 800 wide, x is 690 from the parent's left.
    static Rect absolute_rect(const Node& node, glm::vec2 size, Rect parent) {
        Rect r{parent.position, size};
        if (node.left.kind != Val::Kind::Auto) {
            r.position.x += resolve(node.left, parent.size.x, 0.0f);
        } else if (node.right.kind != Val::Kind::Auto) {
            r.position.x += parent.size.x - resolve(node.right, parent.size.x, 0.0f) - size.x;
        }
        if (node.top.kind != Val::Kind::Auto) {
            r.position.y += resolve(node.top, parent.size.y, 0.0f);
        } else if (node.bottom.kind != Val::Kind::Auto) {
            r.position.y += parent.size.y - resolve(node.bottom, parent.size.y, 0.0f) - size.y;
        }
        return r;
    }
};

}  // namespace

std::vector<UiTextDraw> layout_ui(UiNodes& nodes, glm::vec2 viewport, const TextMeasure& measure) {
    Layout layout{nodes, measure, {}};
    const Rect window{{0.0f, 0.0f}, viewport};
    std::vector<Entity> roots;
    for (auto [e, node, text, shadow, parent, children] : nodes) {
        // Each root is placed on its own from the window's corner; roots do not share a row.
        if (parent == nullptr || !nodes.contains(parent->entity)) {
            roots.push_back(e);
        }
    }
    for (Entity e : roots) {
        const Node& node = layout.node_of(e);
        const glm::vec2 size = layout.size_of(e, viewport);
        Rect rect{{0.0f, 0.0f}, size};
        if (node.position_type == PositionType::Absolute) {
            rect = Layout::absolute_rect(node, size, window);
        } else {
            rect.position = {Layout::resolve(node.left, viewport.x, 0.0f),
                             Layout::resolve(node.top, viewport.y, 0.0f)};
        }
        layout.place(e, rect);
    }
    // A member of a local is not moved by itself on return; without the move the list would be
    // copied.
    return std::move(layout.out);
}

std::vector<UiTextDraw> layout_ui(World& world, glm::vec2 viewport, const TextMeasure& measure) {
    UiNodes nodes(world);
    return layout_ui(nodes, viewport, measure);
}

}  // namespace engine
