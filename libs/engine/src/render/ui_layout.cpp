#include <algorithm>

#include <glm/common.hpp>

#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/ui.hpp"
#include "engine/world.hpp"

namespace engine {

namespace {

struct Rect {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};

struct Layout {
    World& world;
    const TextMeasure& measure;
    std::vector<UiTextDraw> out;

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

    const Node& node_of(Entity e) const {
        static const Node kNone;
        const Node* node = world.get<Node>(e);
        return node != nullptr ? *node : kNone;
    }

    std::vector<Entity> node_children(Entity e) {
        std::vector<Entity> nodes;
        if (const auto* children = world.get<Children>(e)) {
            for (Entity c : children->entities) {
                if (world.has<Node>(c)) {
                    nodes.push_back(c);
                }
            }
        }
        return nodes;
    }

    // The size a node takes before its parent places it.
    glm::vec2 size_of(Entity e, glm::vec2 parent) {
        const Node& node = node_of(e);
        glm::vec2 content{0.0f};
        if (const Text* text = world.get<Text>(e)) {
            content = measure(*text);
        }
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
        if (const Text* text = world.get<Text>(e)) {
            out.push_back(
                UiTextDraw{e, rect.position, measure(*text), text, world.get<TextShadow>(e)});
        }
        const Node& node = node_of(e);
        const std::vector<Entity> children = node_children(e);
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
            x += (rect.size.x - row_width) * 0.5f;
        }
        for (Entity c : children) {
            const Node& child = node_of(c);
            if (child.position_type == PositionType::Absolute) {
                place(c, absolute_rect(child, size_of(c, rect.size), rect));
                continue;
            }
            const glm::vec2 s = std::find_if(flow.begin(), flow.end(), [&](const auto& f) {
                                    return f.first == c;
                                })->second;
            float y = rect.position.y;
            if (node.align_items == AlignItems::Center) {
                y += (rect.size.y - s.y) * 0.5f;
            }
            const glm::vec2 offset{resolve(child.left, rect.size.x, 0.0f),
                                   resolve(child.top, rect.size.y, 0.0f)};
            place(c, Rect{glm::vec2{x, y} + offset, s});
            x += s.x;
        }
    }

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

std::vector<UiTextDraw> layout_ui(World& world, glm::vec2 viewport, const TextMeasure& measure) {
    Layout layout{world, measure, {}};
    const Rect window{{0.0f, 0.0f}, viewport};
    std::vector<Entity> roots;
    for (auto [e, node] : Query<Entity, const Node&>(world)) {
        const Parent* parent = world.get<Parent>(e);
        if (parent == nullptr || !world.has<Node>(parent->entity)) {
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
    return std::move(layout.out);
}

}  // namespace engine
