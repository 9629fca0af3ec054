/*
 * Tests the queue behind engine::Commands: a system records changes while it runs, and they take
 * effect, in the order queued, once it has finished and before the next system starts. Systems and
 * test bodies pass entity ids and observations to each other through the Target resource, and the
 * world is inspected after update() has returned.
 */
#include "engine/commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"

namespace {

struct Name {
    std::string text;
};
struct Hp {
    int value = 0;
};
struct Target {
    std::optional<engine::Entity> entity;
    // Starts out true, so the spawn test can pass only if its system really ran and stored false.
    bool existed_during_system = true;
};
struct Setting {
    int value = 0;
};

TEST(Commands, SpawnHandsOutTheIdAtOnceAndTheEntityExistsAfterTheSystem) {
    engine::App app;
    app.init_resource<Target>();
    app.add_systems(engine::Update,
                    [](engine::Commands& commands, Target& target, engine::World& world) {
                        if (target.entity) {
                            return;
                        }
                        // The id is valid for further commands straight away, so the insert below
                        // can name an entity that the world does not contain yet.
                        const engine::Entity e = commands.spawn(Name{"camera"});
                        commands.insert(e, Hp{3});
                        target.entity = e;
                        target.existed_during_system = world.contains(e);
                    });
    app.add_systems(engine::Update,
                    [](const Target& target, engine::Query<const Name&, const Hp&> q) {
                        // The query wants both components, so a match in the same frame shows that
                        // the spawn and the insert were both applied.
                        ASSERT_TRUE(q.get(*target.entity));
                    });
    app.update();
    const Target& t = app.resource<Target>();
    EXPECT_FALSE(t.existed_during_system);
    ASSERT_TRUE(t.entity);
    const Name* name = app.world().get<Name>(*t.entity);
    const Hp* hp = app.world().get<Hp>(*t.entity);
    ASSERT_TRUE(name != nullptr && hp != nullptr);
    EXPECT_EQ(name->text, "camera");
    EXPECT_EQ(hp->value, 3);
}

TEST(Commands, ApplyInQueueOrderAndCommandsOnAGoneEntityDoNothing) {
    engine::App app;
    const engine::Entity e = app.world().spawn(Name{"screen"}, Hp{1});
    // The replacement and the first despawn take effect; the four commands after them find no
    // entity. In particular, the late insert must not bring it back, which the empty world at the
    // end confirms.
    app.add_systems(engine::Update, [e](engine::Commands& commands) {
        commands.insert(e, Hp{2});  // replaces
        commands.despawn(e);
        commands.despawn(e);  // twice, as a repeated Deactivate does
        commands.insert(e, Hp{3});
        commands.remove<Name>(e);
        commands.add_child(e, e);
    });
    app.update();
    EXPECT_FALSE(app.world().contains(e));
    EXPECT_TRUE(app.world().entities().empty());
}

TEST(Commands, InsertReplaceAndRemoveResources) {
    engine::App app;
    // Taking the resource by pointer makes it optional: the system still runs in the first frame,
    // when there is no Setting, and gets null.
    app.add_systems(engine::Update, [](engine::Commands& commands, const Setting* setting) {
        if (setting == nullptr) {
            commands.insert_resource(Setting{1});
        } else if (setting->value == 1) {
            commands.insert_resource(Setting{2});
        } else {
            commands.remove_resource<Setting>();
        }
    });
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        app.update();
        const Setting* s = app.get_resource<Setting>();
        // Zero stands for an absent resource, so the three frames read as inserted with 1,
        // replaced by 2 and removed.
        seen.push_back(s != nullptr ? s->value : 0);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
}

TEST(Commands, EachSystemsCommandsApplyBeforeTheNextSystemRuns) {
    engine::App app;
    app.init_resource<Target>();
    app.add_systems(
        engine::Update, [](engine::Commands& commands) { commands.spawn(Hp{5}); },
        [](engine::Query<const Hp&> hp, Target& target) {
            // Counts the entity queued by the system just before it in the same call; a flush only
            // at the end of the frame would give 0 here.
            target.existed_during_system = hp.count() == 1;
        });
    app.update();
    EXPECT_TRUE(app.resource<Target>().existed_during_system);
}

TEST(Commands, DespawnIsRecursiveAndChildrenAddedByCommandsFollowTheirParent) {
    engine::App app;
    app.init_resource<Target>();
    app.add_systems(engine::Update, [](engine::Commands& commands, Target& target) {
        if (!target.entity) {
            const engine::Entity overlay = commands.spawn(Name{"overlay"});
            // The inner spawn is evaluated first, so the child's creation is queued ahead of the
            // command that links it to its parent.
            commands.add_child(overlay, commands.spawn(Name{"Loading..."}));
            target.entity = overlay;
        } else {
            // Names only the parent; the text entity has to go with it for the world to end up
            // empty.
            commands.despawn(*target.entity);
        }
    });
    app.update();
    ASSERT_EQ(app.world().entities().size(), 2u);
    const auto* children = app.world().get<engine::Children>(*app.resource<Target>().entity);
    ASSERT_TRUE(children != nullptr && children->entities.size() == 1);
    const Name* text = app.world().get<Name>(children->entities[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Loading...");
    app.update();
    EXPECT_TRUE(app.world().entities().empty());
}

}  // namespace
