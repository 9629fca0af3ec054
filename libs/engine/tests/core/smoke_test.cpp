/*
 * Runs one system that uses a resource, a filtered query, events, commands and a Local together,
 * over two updates.
 */
#include <gtest/gtest.h>

#include "engine/app.hpp"

namespace {

struct Counter {
    int value = 0;
};
struct Position {
    int x = 0;
};
struct Marker {};
struct Ping {
    int n = 0;
};

void count(Counter& c, engine::Query<engine::Entity, Position&, engine::With<Marker>> q,
           engine::EventReader<Ping>& pings, engine::EventWriter<Ping> out, engine::Commands& cmd,
           engine::Local<int>& runs) {
    ++*runs;
    for (auto [e, p] : q) {
        c.value += p.x;
        (void)e;
    }
    // Reading comes before sending, so the Ping of the first run is counted in the second.
    for (const Ping& p : pings.read()) {
        c.value += p.n;
    }
    if (*runs == 1) {
        out.send(Ping{100});
        cmd.spawn(Position{5}, Marker{});
    }
}

TEST(Smoke, Builds) {
    engine::App app;
    app.init_resource<Counter>().add_event<Ping>().add_systems(engine::Update, count);
    app.world().spawn(Position{1}, Marker{});
    app.set_manual_clock(std::chrono::milliseconds(16));
    app.update();
    EXPECT_EQ(app.resource<Counter>().value, 1);
    app.update();
    // The first update adds 1; the second adds 1 + 5 for the two marked entities and 100 for the
    // Ping, 107 in all.
    EXPECT_EQ(app.resource<Counter>().value, 1 + 6 + 100);
}

}  // namespace
