/*
 * Checks how mouse buttons become Pressed and Click events on meshes, and the ray test that finds
 * the mesh. The fixture sets up two quads, one in front of the other, with observers that copy
 * their events into the Seen resource. Tests move the pointer, press and release, then compare
 * what was recorded. One test lays a GUI window over the quads to see that it blocks them, and the
 * last calls ray_mesh_hit directly, without a scene.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <engine/gui/gui_areas.hpp>
#include <engine/gui/gui_plugin.hpp>
#include <engine/picking/mesh_picking.hpp>

#include "../render/test_scene.hpp"

namespace engine {
namespace {

// Pairs each event with its target, so a test can tell which quad was hit and how often.
struct Seen {
    std::vector<std::pair<Entity, Pressed>> presses;
    std::vector<std::pair<Entity, Click>> clicks;
};

struct PickingFixture : ::testing::Test {
    fake::FakeScene scene;
    Entity near_quad;
    Entity far_quad;

    // The plugin and Seen come before the quads, as the observers take Seen as a parameter. Both
    // quads get the same pair of observers, so an event sent to the wrong one is recorded too.
    void SetUp() override {
        scene.app.add_plugin(MeshPickingPlugin{});
        scene.app.init_resource<Seen>();
        near_quad = scene.spawn_quad({0, 0, 1});
        far_quad = scene.spawn_quad({0, 0, 0});
        for (Entity e : {near_quad, far_quad}) {
            scene.app.world().attach_observer(
                e,
                make_observer([](Trigger<Pressed> t,
                                 Seen& seen) { seen.presses.emplace_back(t.target(), t.event()); },
                              SystemInfo{"press", "", "observer"}));
            scene.app.world().attach_observer(
                e,
                make_observer([](Trigger<Click> t,
                                 Seen& seen) { seen.clicks.emplace_back(t.target(), t.event()); },
                              SystemInfo{"click", "", "observer"}));
        }
        scene.app.update();  // global transforms
    }

    // Queues the move without an update; it is handled by the next one, together with the button
    // change that usually follows.
    void pointer(double x, double y) {
        scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{x, y}});
    }
    // Queues the change and runs an update, so its events are recorded when this returns. Anything
    // pushed before falls into the same frame.
    void button(MouseButton b, bool down) {
        scene.windows->push(window_event::MouseButtonChanged{scene.window, b, down});
        scene.app.update();
    }
    Seen& seen() { return scene.app.resource<Seen>(); }
};

TEST_F(PickingFixture, PressAndClickGoToTheNearestMesh) {
    pointer(640.0, 360.0);
    button(MouseButton::left(), true);
    // Two idle updates lengthen the click. The release comes three updates after the press and the
    // expected duration is 30 ms, so each update counts as 10 ms.
    scene.app.update();
    scene.app.update();
    button(MouseButton::left(), false);

    // Both quads lie under the pointer, so a count of one shows that the far quad got nothing.
    ASSERT_EQ(seen().presses.size(), 1u);
    EXPECT_EQ(seen().presses[0].first, near_quad);
    EXPECT_EQ(seen().presses[0].second.position, glm::vec2(640.0f, 360.0f));
    EXPECT_NEAR(seen().presses[0].second.hit.distance, 3.9f, 1e-3f);
    ASSERT_EQ(seen().clicks.size(), 1u);
    EXPECT_EQ(seen().clicks[0].first, near_quad);
    EXPECT_EQ(seen().clicks[0].second.duration, std::chrono::milliseconds(30));
    EXPECT_EQ(seen().clicks[0].second.button, MouseButton::left());
}

TEST_F(PickingFixture, ClickOnlyWhenReleasedOnThePressedEntity) {
    struct Case {
        const char* name;
        glm::dvec2 press;
        glm::dvec2 release;
        std::size_t presses;
        std::size_t clicks;
    };
    const Case cases[] = {
        {"press on, release off", {640, 360}, {10, 10}, 1, 0},
        {"press off, release on", {10, 10}, {640, 360}, 0, 0},
        {"both off", {10, 10}, {20, 20}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one scene, so the events of the case before have to be dropped.
        seen() = Seen{};
        pointer(c.press.x, c.press.y);
        button(MouseButton::middle(), true);
        pointer(c.release.x, c.release.y);
        button(MouseButton::middle(), false);
        // A press off the quads records nothing, and a later release on one gives no click: a
        // click needs a press on the same entity.
        EXPECT_EQ(seen().presses.size(), c.presses);
        EXPECT_EQ(seen().clicks.size(), c.clicks);
    }
}

TEST_F(PickingFixture, PressAndReleaseWithinOneFrameStillClick) {
    pointer(640.0, 360.0);
    // One poll delivers both, as a quick click (or xdotool's) does.
    scene.windows->push(window_event::MouseButtonChanged{scene.window, MouseButton::left(), true});
    button(MouseButton::left(), false);
    ASSERT_EQ(seen().presses.size(), 1u);
    ASSERT_EQ(seen().clicks.size(), 1u);
    EXPECT_EQ(seen().clicks[0].first, near_quad);
    // Press and release are handled in the same update, so no time lies between them.
    EXPECT_EQ(seen().clicks[0].second.duration, std::chrono::nanoseconds(0));

    // A release and a new press in one frame: the old press's click, then a
    // press that waits for its own release.
    button(MouseButton::right(), true);
    scene.windows->push(
        window_event::MouseButtonChanged{scene.window, MouseButton::right(), false});
    button(MouseButton::right(), true);
    // One left and two right presses, but two clicks: the second right press is still held, and
    // its click follows with the release below.
    EXPECT_EQ(seen().presses.size(), 3u);
    ASSERT_EQ(seen().clicks.size(), 2u);
    EXPECT_EQ(seen().clicks[1].second.button, MouseButton::right());
    button(MouseButton::right(), false);
    EXPECT_EQ(seen().clicks.size(), 3u);
}

TEST_F(PickingFixture, AnyButtonPicks) {
    pointer(640.0, 360.0);
    // A button without a name of its own has to come through with its kind and number unchanged.
    const MouseButton other{MouseButton::Kind::Other, 9};
    for (MouseButton b : {MouseButton::right(), other}) {
        button(b, true);
        button(b, false);
    }
    ASSERT_EQ(seen().clicks.size(), 2u);
    EXPECT_EQ(seen().clicks[0].second.button, MouseButton::right());
    EXPECT_EQ(seen().clicks[1].second.button, other);
    EXPECT_EQ(seen().clicks[1].second.duration, std::chrono::milliseconds(10));
}

// One GUI window over the middle of the near quad.
struct GuiWindowPlace {
    ImVec2 position{600.0f, 340.0f};
    ImVec2 size{80.0f, 40.0f};
    bool collapsed = false;
};

// Place and collapsed state are set again in each frame, so a change of the resource takes effect
// with the next drawing.
void window_over_the_quad(const GuiWindowPlace& place) {
    ImGui::SetNextWindowPos(place.position);
    ImGui::SetNextWindowSize(place.size);
    ImGui::SetNextWindowCollapsed(place.collapsed);
    ImGui::Begin("Over the quad");
    ImGui::TextUnformatted("x");
    ImGui::End();
}

TEST_F(PickingFixture, PressOrReleaseOverAGuiWindowHitsNothing) {
    scene.app.add_plugin(GuiPlugin{});
    scene.app.init_resource<GuiWindowPlace>();
    scene.app.add_systems(GuiPass, window_over_the_quad);
    struct Case {
        const char* name;
        bool collapsed;
        glm::dvec2 press;
        glm::dvec2 release;
        std::size_t presses;
        std::size_t clicks;
    };
    // The window covers x from 600 to 680 and y from 340 to 380. The left and top edges belong to
    // it, the right and bottom ones do not, so (600, 340) is blocked and (680, 380) reaches the
    // quad. (560, 400) is beside the window but still on the quad.
    const Case cases[] = {
        {"inside", false, {640, 360}, {640, 360}, 0, 0},
        {"outside", false, {560, 400}, {560, 400}, 1, 1},
        {"near edges are inside", false, {600, 340}, {600, 340}, 0, 0},
        {"far edges are outside", false, {680, 380}, {680, 380}, 1, 1},
        {"collapsed: below the title bar", true, {640, 375}, {640, 375}, 1, 1},
        {"collapsed: on the title bar", true, {640, 345}, {640, 345}, 0, 0},
        {"a quad press released over the window", false, {560, 400}, {640, 360}, 1, 0},
        {"a window press released on the quad", false, {640, 360}, {560, 400}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.app.resource<GuiWindowPlace>().collapsed = c.collapsed;
        pointer(c.press.x, c.press.y);
        // The window has to be drawn in its new state before the press, or the press would be
        // judged by the area of the case before.
        scene.app.update();
        scene.app.update();
        // Cleared just before the press, so that only this case is counted.
        seen() = Seen{};
        button(MouseButton::left(), true);
        // The release is judged by where the pointer is then, so a press on the quad that ends
        // over the window gives no click.
        pointer(c.release.x, c.release.y);
        scene.app.update();
        button(MouseButton::left(), false);
        EXPECT_EQ(seen().presses.size(), c.presses);
        EXPECT_EQ(seen().clicks.size(), c.clicks);
        const GuiAreas& areas = scene.app.resource<GuiAreas>();
        EXPECT_EQ(areas.window, scene.window);
        ASSERT_EQ(areas.rects.size(), 1u);
        EXPECT_EQ(areas.rects[0].position, glm::vec2(600.0f, 340.0f));
        // Collapsed, the window is only as high as its title bar, which is not the size set above.
        if (!c.collapsed) {
            EXPECT_EQ(areas.rects[0].size, glm::vec2(80.0f, 40.0f));
        }
    }
}

TEST(RayMeshHit, MeetsTrianglesInTheirPlace) {
    const Mesh quad = fake::quad_mesh();
    struct Case {
        const char* name;
        Ray3d ray;
        glm::mat4 model;
        // Empty means that the ray must miss.
        std::optional<float> distance;
    };
    const glm::mat4 moved = Transform::from_xyz(2, 0, -1).compute_matrix();
    Transform scaled;
    scaled.scale = {4, 4, 4};
    // Distances are in world units: the quad moved to z = -1 is 6 from z = 5, and the scaled one
    // stays at 5. Sideways the model counts as well: 1.9 / 4 = 0.475 is still on the quad, while
    // 0.6 on the unscaled one is not. A hit from behind counts.
    const Case cases[] = {
        {"straight on", {{0, 0, 5}, {0, 0, -1}}, glm::mat4(1.0f), 5.0f},
        {"from behind", {{0.2f, 0.2f, -3}, {0, 0, 1}}, glm::mat4(1.0f), 3.0f},
        {"beside", {{0.6f, 0, 5}, {0, 0, -1}}, glm::mat4(1.0f), std::nullopt},
        {"pointing away", {{0, 0, 5}, {0, 0, 1}}, glm::mat4(1.0f), std::nullopt},
        {"moved", {{2.4f, 0, 5}, {0, 0, -1}}, moved, 6.0f},
        {"scaled", {{1.9f, 0, 5}, {0, 0, -1}}, scaled.compute_matrix(), 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = ray_mesh_hit(c.ray, quad, c.model);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (hit) {
            EXPECT_NEAR(hit->distance, *c.distance, 1e-4f);
        }
    }
    Mesh broken = quad;
    // Index 99 names no vertex, so the only triangle has to be skipped rather than read past the
    // positions.
    broken.indices = {0, 1, 99};
    EXPECT_FALSE(ray_mesh_hit({{0, 0, 5}, {0, 0, -1}}, broken, glm::mat4(1.0f)));
}

}  // namespace
}  // namespace engine
