#include "engine/event.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/app.hpp"

namespace {

using namespace std::chrono_literals;

struct Msg {
    int n = 0;
};

struct Seen {
    std::vector<int> a;
    std::vector<int> b;
    std::vector<int> fixed;
};

std::vector<int> read_all(engine::EventReader<Msg>& reader) {
    std::vector<int> out;
    for (const Msg& m : reader.read()) {
        out.push_back(m.n);
    }
    return out;
}

TEST(Events, EachReaderHasItsOwnCursor) {
    engine::Events<Msg> events;
    engine::EventReader<Msg> first;
    engine::EventReader<Msg> second;
    first.attach(events);
    second.attach(events);
    events.send({1});
    events.send({2});
    EXPECT_EQ(read_all(first), (std::vector<int>{1, 2}));
    events.send({3});
    EXPECT_EQ(read_all(first), (std::vector<int>{3}));
    EXPECT_EQ(read_all(second), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(first.empty());
}

TEST(Events, AReaderThatStopsPartWayKeepsTheRestForLater) {
    engine::Events<Msg> events;
    engine::EventReader<Msg> reader;
    reader.attach(events);
    for (int n = 1; n <= 4; ++n) {
        events.send({n});
    }
    std::vector<int> got;
    for (const Msg& m : reader.read()) {
        got.push_back(m.n);
        if (m.n == 2) {
            break;  // the event the loop stopped at counts as read
        }
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_EQ(reader.size(), 2u);
    ASSERT_NE(reader.next(), nullptr);
    EXPECT_EQ(read_all(reader), (std::vector<int>{4}));
    EXPECT_EQ(reader.next(), nullptr);
}

TEST(Events, EventsLiveForTwoSwapsAndALaggingReaderSkipsWhatExpired) {
    engine::Events<Msg> events;
    engine::EventReader<Msg> reader;
    reader.attach(events);
    events.send({1});
    events.update();
    events.send({2});
    EXPECT_EQ(events.size(), 2u);
    events.update();
    events.send({3});
    EXPECT_EQ(read_all(reader), (std::vector<int>{2, 3}));
}

// Update sends, FixedUpdate and two Update readers receive.
void set_up(engine::App& app, std::chrono::nanoseconds frame) {
    app.add_event<Msg>().init_resource<Seen>();
    app.add_systems(engine::FixedUpdate, [](engine::EventReader<Msg>& r, Seen& s) {
        for (const Msg& m : r.read()) {
            s.fixed.push_back(m.n);
        }
    });
    app.add_systems(engine::Update, [](engine::EventReader<Msg>& r, Seen& s) {
        for (const Msg& m : r.read()) {
            s.a.push_back(m.n);
        }
    });
    app.add_systems(engine::Update,
                    [](engine::Local<int>& n, engine::EventWriter<Msg> out) { out.send({++*n}); });
    app.add_systems(engine::Update, [](engine::EventReader<Msg>& r, Seen& s) {
        for (const Msg& m : r.read()) {
            s.b.push_back(m.n);
        }
    });
    app.set_manual_clock(frame);
}

TEST(Events, AnEventSentInUpdateSurvivesFramesWithNoFixedStep) {
    engine::App app;
    set_up(app, 1ms);  // 15.6 frames per 64 Hz step
    for (int i = 0; i < 20; ++i) {
        app.update();
    }
    const Seen& seen = app.resource<Seen>();
    std::vector<int> all(20);
    for (int i = 0; i < 20; ++i) {
        all[static_cast<std::size_t>(i)] = i + 1;
    }
    // Frame 16 runs the first fixed step: it sees everything sent before it.
    std::vector<int> before_step(all.begin(), all.begin() + 15);
    EXPECT_EQ(seen.fixed, before_step);
    // The reader before the writer sees each event one frame later, the one
    // after it in the same frame; neither loses or repeats one.
    EXPECT_EQ(seen.a, std::vector<int>(all.begin(), all.end() - 1));
    EXPECT_EQ(seen.b, all);
    // One swap so far (frame 17, after the step): nothing has expired, and
    // events 16 to 20 wait for the next fixed step.
    EXPECT_EQ(app.resource<engine::Events<Msg>>().size(), 20u);
}

TEST(Events, WithAFixedStepEveryFrameEventsExpireAfterTwoFrames) {
    engine::App app;
    set_up(app, engine::FixedTime{}.timestep);
    for (int i = 0; i < 5; ++i) {
        app.update();
    }
    const Seen& seen = app.resource<Seen>();
    EXPECT_EQ(seen.fixed, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(seen.b, (std::vector<int>{1, 2, 3, 4, 5}));
    // Sent in frames 4 and 5; frame 3's event was dropped at frame 5's swap.
    EXPECT_EQ(app.resource<engine::Events<Msg>>().size(), 2u);
}

TEST(Events, AReaderFirstRunningLaterSeesWhatIsStillBuffered) {
    engine::App app;
    app.add_event<Msg>().init_resource<Seen>();
    app.send(Msg{1}).send(Msg{2});
    app.add_systems(engine::Update,
                    [](engine::EventReader<Msg>& r, Seen& s) { s.a = read_all(r); });
    app.update();
    EXPECT_EQ(app.resource<Seen>().a, (std::vector<int>{1, 2}));
}

}  // namespace
