/*
 * Checks two parts of the transform code: the rotation that looking_at computes, and the global
 * transforms that an app update derives from the parent chain. The first works on plain values;
 * the second builds a small hierarchy in a world, updates, moves the root and updates again.
 */
#include "engine/transform.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.hpp"

namespace {

void expect_near(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(Transform, LookingAtTurnsMinusZToTheTargetAndKeepsUpUpright) {
    // Right is forward × up: for +X and an up of +Y that is +Z. Looking straight up or down makes
    // this product zero, so those two cases pin the fallback direction.
    const struct {
        const char* what;
        glm::vec3 eye;
        glm::vec3 target;
        glm::vec3 forward;  // where -Z ends up
        glm::vec3 right;    // where +X ends up
    } cases[] = {
        {"from +Z at the origin: the identity", {0, 0, 5}, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        {"along +X", {1, 2, 3}, {4, 2, 3}, {1, 0, 0}, {0, 0, 1}},
        {"a target at the eye looks along -Z", {1, 2, 3}, {1, 2, 3}, {0, 0, -1}, {1, 0, 0}},
        {"straight down: right is -Z", {0, 5, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {"straight up: right is -Z", {0, -5, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Transform from = engine::Transform::from_xyz(c.eye.x, c.eye.y, c.eye.z);
        // An arbitrary starting rotation and an uneven scale show that the result does not depend
        // on the old rotation and that the scale is kept.
        from.rotation = glm::angleAxis(1.0f, glm::normalize(glm::vec3(1, 2, 3)));
        from.scale = {2, 3, 4};
        const auto t = from.looking_at(c.target, {0, 1, 0});
        expect_near(t.rotation * glm::vec3(0, 0, -1), c.forward);
        expect_near(t.rotation * glm::vec3(1, 0, 0), c.right);
        EXPECT_NEAR(glm::length(t.rotation), 1.0f, 1e-6f);
        EXPECT_EQ(t.translation, from.translation);
        EXPECT_EQ(t.scale, from.scale);
    }
    const auto plain = engine::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}, {0, 1, 0});
    // q and -q are the same rotation, so the vector checks above cannot tell them apart; this one
    // also fixes the sign.
    EXPECT_NEAR(plain.rotation.w, 1.0f, 1e-6f);
}

TEST(Transform, GlobalTransformsFollowTheParentChainAfterPostUpdate) {
    engine::App app;
    engine::World& world = app.world();
    engine::Transform parent_t = engine::Transform::from_xyz(10, 0, 0);
    parent_t.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    parent_t.scale = glm::vec3(2.0f);
    const engine::Entity parent = world.spawn(parent_t);
    const engine::Entity child = world.spawn(engine::Transform::from_xyz(1, 0, 0));
    const engine::Entity grandchild = world.spawn(engine::Transform::from_xyz(0, 1, 0));
    const engine::Entity bare = world.spawn();  // no Transform: its branch ends
    const engine::Entity under_bare = world.spawn(engine::Transform::from_xyz(5, 5, 5));
    world.add_child(parent, child);
    world.add_child(child, grandchild);
    world.add_child(parent, bare);
    world.add_child(bare, under_bare);
    app.update();

    ASSERT_NE(world.get<engine::GlobalTransform>(grandchild), nullptr);
    expect_near(world.get<engine::GlobalTransform>(parent)->translation(), {10, 0, 0});
    expect_near(world.get<engine::GlobalTransform>(child)->translation(), {10, 2, 0});
    // The offset (0, 1, 0) is doubled to (0, 2, 0), turned by 90° to (-2, 0, 0) and added to the
    // child's (10, 2, 0).
    expect_near(world.get<engine::GlobalTransform>(grandchild)->translation(), {8, 2, 0});
    // It has a Transform of its own, but the chain above it is broken at bare.
    EXPECT_EQ(world.get<engine::GlobalTransform>(under_bare), nullptr);

    // Only the root is changed, yet the grandchild must follow: (8, 2, 0) less the 10 along x.
    world.get<engine::Transform>(parent)->translation = {0, 0, 0};
    app.update();
    expect_near(world.get<engine::GlobalTransform>(grandchild)->translation(), {-2, 2, 0});
}

}  // namespace
