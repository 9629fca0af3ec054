/*
 * Checks systems that are run by id on request. A plugin registers two of them and keeps their ids
 * in a resource; an Update system queues runs through Commands, and the system after it reads the
 * event and the entities they leave behind. The shared Log records the order of it all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"

namespace {

struct Layout {
    int rows = 0;
};
struct Log {
    std::vector<std::string> lines;
};
struct Ids {
    engine::SystemId reset;
    engine::SystemId zoom;
};

void reset_displays(engine::EventWriter<Layout> out, Log& log) {
    log.lines.emplace_back("reset");
    out.send(Layout{2});
}

// Here Layout is spawned as a component, while reset_displays sends the same type as an event.
void zoom_out(Log& log, engine::Commands& commands) {
    log.lines.emplace_back("zoom");
    commands.spawn(Layout{});
}

struct OneShots {
    void build(engine::App& app) const {
        // Layout is added after this plugin: resolved when the system first runs.
        Ids ids{app.register_system(reset_displays), app.register_system(zoom_out)};
        app.insert_resource(ids);
    }
};

TEST(OneShot, QueuedRunsHappenAfterTheCallerInQueueOrderAndTheirEventsReachLaterSystems) {
    engine::App app;
    app.add_plugin(OneShots{});
    app.init_resource<Log>().add_event<Layout>();
    app.add_systems(
        engine::Update,
        [](engine::Commands& commands, const Ids& ids, Log& log, engine::Local<bool>& done) {
            // The Local flag outlives the run, so the second update queues nothing.
            if (*done) {
                return;
            }
            *done = true;
            commands.run_system(ids.zoom);
            commands.run_system(ids.reset);
            commands.run_system(ids.zoom);
            // Logged after the three calls above, yet expected first: the queued runs wait until
            // this system has returned.
            log.lines.emplace_back("button");
        },
        [](engine::EventReader<Layout>& layouts, Log& log, engine::Query<const Layout&> spawned) {
            for (const Layout& l : layouts.read()) {
                log.lines.push_back("layout " + std::to_string(l.rows) + " with " +
                                    std::to_string(spawned.count()) + " spawned");
            }
        });
    app.update();
    // An event delivered twice would add a second "layout" line here.
    app.update();
    EXPECT_EQ(
        app.resource<Log>().lines,
        (std::vector<std::string>{"button", "zoom", "reset", "zoom", "layout 2 with 2 spawned"}));
}

TEST(OneShot, UnknownIdsDoNothing) {
    engine::App app;
    app.world().run_system(engine::SystemId{42});
    SUCCEED();
}

}  // namespace
