/*
 * Checks the entity store directly, mostly without an app: ids and their reuse, query order and
 * filters, the parent and child links, and resources. Entities carry a Name so that a query's
 * result can be compared as a list of strings. An id is an index and a generation, and much of
 * what is checked here follows from that pair: a slot can be used again while old ids to it stay
 * dead.
 */
#include "engine/world.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/entity_debug_form.hpp"

namespace {

struct Name {
    std::string text;
};
struct Screen {};
struct Camera {};

// Returns the texts in the order the query yields them, so that comparing the list checks order as
// well as content.
std::vector<std::string> names(engine::World& world) {
    std::vector<std::string> out;
    for (const Name& n : engine::Query<const Name&>(world)) {
        out.push_back(n.text);
    }
    return out;
}

TEST(Entity, DiagnosticFormIsIndexThenGeneration) {
    EXPECT_EQ(engine::to_string(engine::Entity{4, 1}), "4v1");
    EXPECT_EQ(fmt::format("Removing Entity {}", engine::Entity{12, 3}), "Removing Entity 12v3");
    EXPECT_EQ(common_skf::debug_form(std::optional<engine::Entity>(engine::Entity{0, 2})),
              "Some(0v2)");
}

TEST(World, ADespawnedIdStaysDeadWhenItsSlotIsReused) {
    engine::World world;
    const engine::Entity old = world.spawn(Name{"old"});
    world.despawn(old);
    const engine::Entity fresh = world.spawn(Name{"fresh"});
    // Same slot, other generation: this difference is what lets the world tell the two ids apart.
    EXPECT_EQ(fresh.index, old.index);
    EXPECT_NE(fresh.generation, old.generation);
    EXPECT_FALSE(world.contains(old));
    EXPECT_EQ(world.get<Name>(old), nullptr);
    // An insert through the dead id must fail and must not land on the entity that now lives in
    // the slot, which the next check covers.
    EXPECT_EQ(world.insert(old, Screen{}), nullptr);
    EXPECT_FALSE(world.has<Screen>(fresh));
}

TEST(Query, OrderIsSpawnOrderAfterDespawnsReuseAndLateInserts) {
    engine::World world;
    std::vector<engine::Entity> e;
    for (const char* n : {"a", "b", "c", "d"}) {
        e.push_back(world.spawn(Name{n}));
    }
    world.despawn(e[1]);
    const engine::Entity reused = world.spawn(Name{"e"});  // takes b's slot
    EXPECT_EQ(reused.index, e[1].index);
    // The reused entity has b's index 1 but comes last: order goes by time of spawning, not by
    // slot.
    EXPECT_EQ(names(world), (std::vector<std::string>{"a", "c", "d", "e"}));

    // A component added later still sorts by its entity's spawn order.
    for (engine::Entity x : {reused, e[3], e[0]}) {
        world.insert(x, Screen{});
    }
    std::vector<std::string> screens;
    for (const Name& n : engine::Query<const Name&, engine::With<Screen>>(world)) {
        screens.push_back(n.text);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"a", "d", "e"}));
    // One match is lost by removing the component and one by despawning its entity; both must
    // leave the filtered query.
    world.remove<Screen>(e[3]);
    world.despawn(e[0]);
    screens.clear();
    for (const Name& n : engine::Query<const Name&, engine::With<Screen>>(world)) {
        screens.push_back(n.text);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"e"}));
}

TEST(Query, FiltersOptionalTermsGetAndSingle) {
    engine::World world;
    const engine::Entity cam = world.spawn(Name{"cam"}, Camera{});
    const engine::Entity s1 = world.spawn(Name{"s1"}, Screen{});
    const engine::Entity s2 = world.spawn(Name{"s2"}, Screen{}, engine::Transform{});

    // A pointer term is optional: it does not filter, and is null where the component is absent.
    // That is why s1 is in the rows, with false.
    engine::Query<engine::Entity, const engine::Transform*, engine::Without<Camera>> q(world);
    std::vector<std::pair<engine::Entity, bool>> rows;
    for (auto [e, t] : q) {
        rows.emplace_back(e, t != nullptr);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<engine::Entity, bool>>{{s1, false}, {s2, true}}));
    // get applies the filters too: cam is alive but has a Camera, so the query does not give it.
    EXPECT_FALSE(q.get(cam));
    ASSERT_TRUE(q.get(s2));
    EXPECT_NE(std::get<1>(*q.get(s2)), nullptr);

    // single yields a pointer to the stored component when exactly one entity matches, and null
    // for none or several.
    EXPECT_EQ((engine::Query<Name&, engine::With<Camera>>(world).single()), world.get<Name>(cam));
    EXPECT_EQ((engine::Query<Name&, engine::With<Screen>>(world).single()), nullptr);  // two
    EXPECT_EQ((engine::Query<Name&, engine::With<int>>(world).single()), nullptr);     // none
    EXPECT_EQ((engine::Query<engine::Entity, engine::With<Screen>>(world).count()), 2u);

    // Mutable access goes to the stored component.
    for (Name& n : engine::Query<Name&, engine::With<Screen>>(world)) {
        n.text += "!";
    }
    EXPECT_EQ(names(world), (std::vector<std::string>{"cam", "s1!", "s2!"}));
}

TEST(World, DespawnTakesTheWholeSubtreeAndLeavesTheParent) {
    engine::World world;
    const engine::Entity root = world.spawn(Name{"root"});
    const engine::Entity mid = world.spawn(Name{"mid"});
    const engine::Entity leaf = world.spawn(Name{"leaf"});
    const engine::Entity other = world.spawn(Name{"other"});
    world.add_child(root, mid);
    world.add_child(mid, leaf);
    world.add_child(root, other);
    // Children are kept in the order they were added.
    ASSERT_EQ(world.get<engine::Children>(root)->entities,
              (std::vector<engine::Entity>{mid, other}));

    world.despawn(mid);
    EXPECT_FALSE(world.contains(leaf));
    // Despawning mid also takes it out of its parent's list, so that root keeps no dead id.
    EXPECT_EQ(world.get<engine::Children>(root)->entities, (std::vector<engine::Entity>{other}));
    EXPECT_EQ(names(world), (std::vector<std::string>{"root", "other"}));

    // Moving a child to another parent leaves the first one.
    const engine::Entity second = world.spawn(Name{"second"});
    world.add_child(second, other);
    // Looked up after add_child, so both pointers show the state after the move.
    const auto* root_children = world.get<engine::Children>(root);
    const auto* parent = world.get<engine::Parent>(other);
    ASSERT_TRUE(root_children != nullptr && parent != nullptr);
    // The Children component stays on root with an empty list, so code that reads it has to expect
    // one without entries.
    EXPECT_TRUE(root_children->entities.empty());
    EXPECT_EQ(parent->entity, second);
}

TEST(World, ResourcesInsertReplaceAndOptionalAccess) {
    engine::World world;
    EXPECT_EQ(world.get_resource<Name>(), nullptr);
    world.insert_resource(Name{"a"});
    // The difference between the two calls: init_resource adds a value only where there is none,
    // while insert_resource replaces it.
    world.init_resource<Name>();  // keeps the present value
    EXPECT_EQ(world.resource<Name>().text, "a");
    world.insert_resource(Name{"b"});
    EXPECT_EQ(world.resource<Name>().text, "b");
    EXPECT_TRUE(world.remove_resource<Name>());
    EXPECT_FALSE(world.contains_resource<Name>());
}

}  // namespace
