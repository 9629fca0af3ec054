/*
 * Tests observers, which are callbacks attached to one entity for one event type. Triggering
 * through the world runs them before the call returns, while triggering through Commands waits
 * until the system's queue is applied. Observers can take resources, Commands and Local state like
 * systems, and what they queue is applied before the next observer runs. The Log resource shows
 * which ones ran and in what order.
 */
#include "engine/observer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"

namespace {

struct Pressed {
    int button = 0;
};
struct Clicked {
    int ms = 0;
};
struct Log {
    std::vector<std::string> lines;
};

// The arrow on the trigger reaches the event's own fields, while target() gives the entity it was
// sent to.
void on_click(engine::Trigger<Clicked> trigger, Log& log) {
    log.lines.push_back("click " + std::to_string(trigger->ms) + " on " +
                        engine::to_string(trigger.target()));
}
void on_press(engine::Trigger<Pressed> trigger, Log& log) {
    log.lines.push_back("press " + std::to_string(trigger.event().button));
}

TEST(Observers, RunAtOnceInAttachOrderForTheirEventTypeOnly) {
    engine::App app;
    app.init_resource<Log>();
    engine::World& world = app.world();
    const engine::Entity screen = world.spawn();
    const engine::Entity other = world.spawn();
    // Attaching goes through commands, so the observers are in place only once the update below
    // has applied them.
    app.add_systems(engine::Update, [screen](engine::Commands& commands) {
        commands.observe(screen, on_click);
        commands.observe(screen, on_press);
    });
    app.update();
    world.trigger(screen, Pressed{1});
    world.trigger(screen, Clicked{150});
    // Nothing is attached to this entity, so the event leaves no line although its type has an
    // observer elsewhere.
    world.trigger(other, Clicked{1});
    // The press comes first although its observer was attached second: each event reaches only the
    // observer of its own type, so the lines follow the triggers.
    EXPECT_EQ(app.resource<Log>().lines,
              (std::vector<std::string>{"press 1", "click 150 on " + engine::to_string(screen)}));
}

TEST(Observers, CommandsOfAnObserverApplyRightAfterIt) {
    engine::App app;
    app.init_resource<Log>();
    engine::World& world = app.world();
    const engine::Entity screen = world.spawn();
    world.attach_observer(screen, engine::make_observer(
                                      [](engine::Trigger<Pressed> t, engine::Commands& commands) {
                                          // Queued here but applied as soon as this observer
                                          // returns, which takes the entity away before the next
                                          // one gets its turn.
                                          commands.despawn(t.target());
                                      },
                                      {}));
    world.attach_observer(screen, engine::make_observer(on_press, {}));
    world.trigger(screen, Pressed{2});
    // The target went away, so the second observer did not run.
    EXPECT_FALSE(world.contains(screen));
    EXPECT_TRUE(app.resource<Log>().lines.empty());
    world.trigger(screen, Pressed{3});  // a gone target: nothing
    EXPECT_TRUE(app.resource<Log>().lines.empty());
}

TEST(Observers, TriggerThroughCommandsRunsWhenTheCommandsApply) {
    engine::App app;
    app.init_resource<Log>();
    const engine::Entity screen = app.world().spawn();
    app.world().attach_observer(screen, engine::make_observer(on_press, {}));
    app.add_systems(engine::Update, [screen](engine::Commands& commands, Log& log) {
        // Only queued, so "system done" is logged first even though its line comes later in the
        // system.
        commands.trigger(screen, Pressed{4});
        log.lines.emplace_back("system done");
    });
    app.update();
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"system done", "press 4"}));
}

TEST(Observers, OneAttachedByAnObserverRunsFromTheNextTrigger) {
    engine::App app;
    app.init_resource<Log>();
    engine::World& world = app.world();
    const engine::Entity screen = world.spawn();
    world.attach_observer(screen, engine::make_observer(
                                      [](engine::Trigger<Pressed> t, engine::Commands& commands,
                                         engine::Local<bool>& attached) {
                                          // The Local outlives the single run, so just one
                                          // on_press is attached however often the button is
                                          // pressed.
                                          if (!*attached) {
                                              *attached = true;
                                              commands.observe(t.target(), on_press);
                                          }
                                      },
                                      {}));
    // This press attaches on_press but is not delivered to it; the second press is, so "press 2"
    // is the only line.
    world.trigger(screen, Pressed{1});
    world.trigger(screen, Pressed{2});
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"press 2"}));
}

}  // namespace
