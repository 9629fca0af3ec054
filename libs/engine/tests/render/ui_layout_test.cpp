/*
 * Lays out small node trees in an 800 x 400 window and checks the list of text draws that comes
 * back. A made-up text measure replaces real fonts, so the expected positions are exact. No app or
 * renderer is involved: layout_ui reads the World directly.
 */
#include <gtest/gtest.h>

#include <engine/app.hpp>
#include <engine/render/ui.hpp>

namespace engine {
namespace {

// Every text is 10 logical pixels per character wide and 20 high.
glm::vec2 measure(const Text& t) {
    return {10.0f * static_cast<float>(t.text.size()), 20.0f};
}

TEST(UiLayout, PlacesTextsByTheNodesAroundThem) {
    struct Case {
        const char* name;
        Node parent;
        glm::vec2 expected;  // of the 4-character text child
    };
    Node centred;
    centred.width = centred.height = Val::percent(100);
    centred.justify_content = JustifyContent::Center;
    centred.align_items = AlignItems::Center;
    Node corner;
    corner.position_type = PositionType::Absolute;
    corner.right = Val::px(10);
    corner.bottom = Val::px(5);
    Node half;
    half.position_type = PositionType::Absolute;
    half.left = half.top = Val::percent(50);
    // \"abcd\" measures 40 x 20. Centred it starts at ((800 - 40) / 2, (400 - 20) / 2) = (380,
    // 190). The offsets 10 and 5 give 800 - 10 - 40 = 750 and 400 - 5 - 20 = 375. Half of the
    // window is (400, 200), where the corner of the text goes, not its middle.
    const Case cases[] = {
        {"centred in the window", centred, {380.0f, 190.0f}},
        {"right and bottom offsets", corner, {750.0f, 375.0f}},
        {"left and top at half", half, {400.0f, 200.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        const Entity parent = world.spawn(c.parent);
        const Entity text = world.spawn(Node{}, Text{"abcd"});
        world.add_child(parent, text);
        const auto draws = layout_ui(world, {800.0f, 400.0f}, measure);
        // The parent has no text and so adds no draw.
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].entity, text);
        EXPECT_EQ(draws[0].position, c.expected);
        EXPECT_EQ(draws[0].size, glm::vec2(40.0f, 20.0f));
    }
}

TEST(UiLayout, RowsFlowAndDespawnedTreesVanish) {
    World world;
    Node offset;
    offset.left = Val::px(3);
    offset.top = Val::px(4);
    const Entity row = world.spawn(offset);
    const Entity a = world.spawn(Node{}, Text{"ab"});
    const Entity b = world.spawn(Node{}, Text{"abc"}, TextShadow{});
    world.add_child(row, a);
    world.add_child(row, b);
    auto draws = layout_ui(world, {800.0f, 400.0f}, measure);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].position, glm::vec2(3.0f, 4.0f));
    // The second text follows the first in the row: 3 + 2 characters x 10 = 23.
    EXPECT_EQ(draws[1].position, glm::vec2(23.0f, 4.0f));
    EXPECT_EQ(draws[0].shadow, nullptr);
    EXPECT_NE(draws[1].shadow, nullptr);

    // Only the row is despawned; its children must go with it, or their texts would still be
    // listed.
    world.despawn(row);
    EXPECT_TRUE(layout_ui(world, {800.0f, 400.0f}, measure).empty());
}

}  // namespace
}  // namespace engine
