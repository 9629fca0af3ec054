/*
 * Drives engine::App through its public interface: tests register plugins, resources and systems,
 * run frames with update() or run(), and then look at what is left in the resources. Many systems
 * append to a shared Log, so the order of its lines is the order in which things ran. Where time
 * matters, a manual clock fixes the length of a frame, which makes the number of fixed steps
 * exact. The death tests instead match the message with which the app stops when a system lacks
 * something it needs.
 */
#include "engine/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Tests compare the whole vector, so an extra, missing or misplaced run fails as surely as a wrong
// text.
struct Log {
    std::vector<std::string> lines;
};

struct Ping {
    int n = 0;
};

struct Flag {
    bool on = false;
};

struct FirstPlugin {
    void build(engine::App& app) const {
        app.init_resource<Log>();
        app.resource<Log>().lines.push_back("first built");
        // Ping is added by SecondPlugin, after this one: resolved at first run.
        app.add_systems(engine::Update, [](engine::EventReader<Ping>& pings, Log& log) {
            for (const Ping& p : pings.read()) {
                log.lines.push_back("ping " + std::to_string(p.n));
            }
        });
    }
};

struct SecondPlugin {
    void build(engine::App& app) const {
        // Reads Log without creating it, so this plugin has to be added after FirstPlugin.
        app.resource<Log>().lines.push_back("second built");
        app.add_event<Ping>();
    }
};

TEST(App, PluginsBuildAtOnceInOrderAndTypesResolveAtFirstRun) {
    engine::App app;
    app.add_plugin(FirstPlugin{});
    // No frame has run yet, so this line can only come from build() being called inside
    // add_plugin.
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"first built"}));
    app.add_plugin(SecondPlugin{});
    // Sent after SecondPlugin registered the event and before any frame; the reader still gets it
    // on its first run.
    app.send(Ping{7});
    app.update();
    EXPECT_EQ(app.resource<Log>().lines,
              (std::vector<std::string>{"first built", "second built", "ping 7"}));
}

TEST(App, FrameRunsSchedulesInOrderWithFixedStepsBetweenPreUpdateAndUpdate) {
    engine::App app;
    app.init_resource<Log>();
    // The name is captured by value because the system runs long after this call has returned.
    const auto mark = [&app](engine::Schedule s, const char* name) {
        app.add_systems(s, [name](Log& log) { log.lines.emplace_back(name); });
    };
    // Registered in exactly the reverse of the expected order, so registration order cannot
    // produce the right result by accident.
    mark(engine::Render, "Render");
    mark(engine::Extract, "Extract");
    mark(engine::PostUpdate, "PostUpdate");
    mark(engine::GuiPass, "GuiPass");
    mark(engine::Update, "Update");
    mark(engine::FixedUpdate, "FixedUpdate");
    mark(engine::FixedPreUpdate, "FixedPreUpdate");
    mark(engine::PreUpdate, "PreUpdate");
    mark(engine::First, "First");
    mark(engine::Startup, "Startup");
    // Two fixed steps' worth per frame.
    app.set_manual_clock(2 * app.resource<engine::FixedTime>().timestep);
    app.update();
    app.update();
    const std::vector<std::string> frame = {
        "First",  "PreUpdate", "FixedPreUpdate", "FixedUpdate", "FixedPreUpdate", "FixedUpdate",
        "Update", "GuiPass",   "PostUpdate",     "Extract",     "Render"};
    // Startup comes once, ahead of two equal frames of 11 entries, which makes 23 lines.
    std::vector<std::string> expected = {"Startup"};
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(app.resource<Log>().lines, expected);
}

TEST(App, SystemsOfOneScheduleRunInRegistrationOrderAcrossPlugins) {
    engine::App app;
    app.init_resource<Log>();
    // Covers both ways of adding: two systems in one call, then a third in a call of its own.
    app.add_systems(
        engine::Update, [](Log& log) { log.lines.emplace_back("a"); },
        [](Log& log) { log.lines.emplace_back("b"); });
    app.add_systems(engine::Update, [](Log& log) { log.lines.emplace_back("c"); });
    app.update();
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(App, FixedClockRunsAtMostFourStepsAndDropsTheExcess) {
    const std::chrono::nanoseconds step = engine::FixedTime{}.timestep;
    // The nanosecond values in the cases are worked out for this step, so the test stops here if
    // the default changes.
    ASSERT_EQ(step, 15'625'000ns);  // 64 Hz
    struct Case {
        const char* name;
        std::vector<std::chrono::nanoseconds> deltas;
        std::vector<std::uint32_t> steps;
    };
    // Unused time carries over: a step less 1 ns runs nothing, and 1 ns more completes it. At 60
    // Hz, 16,666,667 ns leaves 1,041,667 ns after one step, and the next frame's 17,708,334 ns is
    // still only one. Ten steps at once run four and lose the other six; otherwise the half step
    // after the stall would run steps too, instead of 0 and then 1.
    const Case cases[] = {
        {"no time", {0ns, 0ns}, {0, 0}},
        {"just under a step", {step - 1ns, 1ns}, {0, 1}},
        {"one step each", {step, step}, {1, 1}},
        {"60 Hz frames on a 64 Hz clock", {16'666'667ns, 16'666'667ns}, {1, 1}},
        {"a stall is capped at four", {10 * step, step / 2, step / 2}, {4, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case, so no leftover time leaks from one into the next.
        engine::App app;
        std::vector<std::uint32_t> steps;
        for (auto d : c.deltas) {
            app.set_manual_clock(d);
            app.update();
            // This count covers the latest frame alone, so it has to be read after each update.
            steps.push_back(app.resource<engine::FixedTime>().steps_this_frame);
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(App, FixedSystemsMayReplaceOrStopTheFixedClock) {
    const std::chrono::nanoseconds step = engine::FixedTime{}.timestep;
    {
        SCOPED_TRACE("replaced through commands in every step");
        engine::App app;
        app.add_systems(engine::FixedUpdate,
                        [](engine::Commands& commands, const engine::FixedTime& fixed) {
                            // Overwrites the clock with a copy of itself while the frame's steps
                            // are still being run. A total of 3 shows that the replacement neither
                            // loses nor repeats a step.
                            commands.insert_resource(fixed);
                        });
        app.set_manual_clock(3 * step);
        app.update();
        EXPECT_EQ(app.resource<engine::FixedTime>().steps_total, 3u);
    }
    {
        SCOPED_TRACE("timestep set to zero");
        engine::App app;
        app.add_systems(engine::FixedUpdate,
                        [](engine::FixedTime& fixed) { fixed.timestep = 0ns; });
        // Enough time for the cap of four steps, but the first one sets the timestep to zero. The
        // total stays at 1 through both frames, so a zero timestep ends the stepping instead of
        // looping forever.
        app.set_manual_clock(10 * step);
        app.update();
        app.update();
        EXPECT_EQ(app.resource<engine::FixedTime>().steps_total, 1u);
    }
}

TEST(App, ManualClockAdvancesTimeByItsStep) {
    engine::App app;
    app.set_manual_clock(10ms);
    app.update();
    app.update();
    EXPECT_EQ(app.resource<engine::Time>().delta(), 10ms);
    // The first frame counts in full under a manual clock: 10 ms twice is 20 ms.
    EXPECT_EQ(app.resource<engine::Time>().elapsed(), 20ms);
    EXPECT_FLOAT_EQ(app.resource<engine::Time>().delta_secs(), 0.01f);
}

TEST(App, RealClockStartsWithZeroDelta) {
    engine::App app;
    app.update();
    // With the real clock the first frame has no earlier one to measure from, so its delta is
    // exactly zero.
    EXPECT_EQ(app.resource<engine::Time>().delta(), 0ns);
}

// Conditions get their arguments from the app's resources just as systems do, so Flag must exist
// wherever this one is checked.
bool flag_on(const Flag& f) {
    return f.on;
}
bool flag_off(const Flag& f) {
    return !f.on;
}

TEST(App, RunConditionsAllMustHoldAndAreCheckedBeforeEachSystem) {
    engine::App app;
    app.init_resource<Log>().init_resource<Flag>();
    app.add_systems(
        engine::Update,
        [](Log& log, Flag& f) {
            log.lines.emplace_back("off->on");
            f.on = true;
        },
        [](Log& log) { log.lines.emplace_back("second"); }, engine::run_if(flag_off));
    app.add_systems(
        engine::Update, [](Log& log) { log.lines.emplace_back("both"); },
        engine::run_if(flag_on, engine::resource_exists<Log>));
    // Separate run_if arguments add up like conditions inside one. The flag is on by now, but no
    // Ping resource exists, so this system stays silent.
    app.add_systems(
        engine::Update, [](Log& log) { log.lines.emplace_back("never"); }, engine::run_if(flag_on),
        engine::run_if(engine::resource_exists<Ping>));
    // The first frame logs "off->on" and "both"; in the second the flag is already on, so only
    // "both" is added.
    app.update();
    app.update();
    // The first system turned the flag on, so its group's second system is
    // already skipped in the same frame.
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"off->on", "both", "both"}));
}

TEST(App, SystemLocalStateIsPerSystemAndKeptBetweenRuns) {
    engine::App app;
    app.init_resource<Log>();
    const auto counter = [](engine::Local<int>& n, Log& log) {
        log.lines.push_back(std::to_string(++*n));
    };
    // The same lambda registered twice makes two systems, each with its own Local, hence "1", "1"
    // and then "2", "2" rather than 1 to 4.
    app.add_systems(engine::Update, counter, counter);
    // Here the count lives in the capture, so it grows only if the app keeps one stored callable
    // and calls that same one every frame.
    app.add_systems(engine::Update, [calls = 0](Log& log) mutable {
        log.lines.push_back("lambda " + std::to_string(++calls));
    });
    app.update();
    app.update();
    EXPECT_EQ(app.resource<Log>().lines,
              (std::vector<std::string>{"1", "1", "lambda 1", "2", "2", "lambda 2"}));
}

// A lookup of its own that two systems share.
class Lit : public engine::QuerySet {
  public:
    // Counts constructions, which lets the test tell one build per system from one build per run.
    explicit Lit(engine::World& world) : flags_(world) { ++built; }
    std::size_t count() {
        std::size_t n = 0;
        for (const Flag& f : flags_) {
            n += f.on ? 1 : 0;
        }
        return n;
    }
    // Shared by all instances and kept for the whole process, so the test sets it to zero before
    // it starts.
    static inline int built = 0;

  private:
    engine::Query<const Flag&> flags_;
};

TEST(App, AQuerySetIsBuiltOncePerSystemAndSeesLaterEntities) {
    Lit::built = 0;
    engine::App app;
    app.init_resource<Log>();
    const auto report = [](Lit& lit, Log& log) {
        log.lines.push_back(std::to_string(lit.count()));
    };
    // The second system only has to ask for a Lit, by const reference this time. Two systems over
    // two frames give 2 builds, not 4.
    app.add_systems(engine::Update, report, [](const Lit& lit) { (void)lit; });
    app.update();
    app.world().spawn(Flag{true});
    // Matches the query but is off, so the second report is 1 and not 2.
    app.world().spawn(Flag{false});
    app.update();
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Lit::built, 2);
}

TEST(App, StartupRunsOnceBeforeTheFirstFrame) {
    engine::App app;
    app.init_resource<Log>();
    app.add_systems(engine::Startup, [](Log& log) { log.lines.emplace_back("startup"); });
    app.add_systems(engine::First, [](Log& log) { log.lines.emplace_back("first"); });
    app.update();
    app.update();
    EXPECT_EQ(app.resource<Log>().lines, (std::vector<std::string>{"startup", "first", "first"}));
}

TEST(App, AppExitFinishesTheFrameThenEndsTheLoop) {
    engine::App app;
    app.init_resource<Log>();
    app.add_systems(engine::Update,
                    [](engine::Local<int>& frame, engine::EventWriter<engine::AppExit> exit) {
                        // The exit is sent from Update in the third frame, yet Render comes later
                        // in that frame and still runs, so three lines are logged.
                        if (++*frame == 3) {
                            exit.send(engine::AppExit::success());
                        }
                    });
    app.add_systems(engine::Render, [](Log& log) { log.lines.emplace_back("rendered"); });
    app.set_manual_clock(1ms);
    EXPECT_EQ(app.run(), engine::AppExit::success());
    EXPECT_EQ(app.resource<Log>().lines.size(), 3u);
}

TEST(App, AnErrorExitWinsOverSuccessInTheSameFrame) {
    engine::App app;
    app.add_systems(engine::Update, [](engine::EventWriter<engine::AppExit> exit) {
        exit.send(engine::AppExit::success());
        // Replaces the success sent before it, while the later error 4 does not replace this one:
        // the first error is kept.
        exit.send(engine::AppExit::error(3));
        exit.send(engine::AppExit::error(4));
    });
    app.update();
    // Under update() the exit is only recorded for the caller to look at. The assertion guards the
    // dereference that follows.
    ASSERT_TRUE(app.exit_requested());
    EXPECT_EQ(app.exit_requested()->code, 3);
}

void reads_pings(engine::EventReader<Ping>& pings) {
    pings.clear();
}
// The parameter alone makes the resource a requirement; the body has nothing to do.
void needs_flag(const Flag& flag) {
    (void)flag;
}

TEST(AppDeathTest, UnregisteredEventTypeStopsWithTheTypeAndTheSystem) {
    engine::App app;
    app.add_systems(engine::Update, reads_pings);
    // The message has to name the place of registration, the system's number, its plugin and its
    // schedule, as well as the type.
    EXPECT_DEATH(app.update(),
                 "system app_test.cpp:[0-9]+ #1 \\(no plugin, Update\\) needs event "
                 "type .*Ping, which is not registered");
}

struct LatePlugin {
    void build(engine::App& app) const { app.add_systems(engine::PostUpdate, needs_flag); }
};

TEST(AppDeathTest, MissingResourceStopsWithTheTypeAndThePlugin) {
    engine::App app;
    app.add_plugin(LatePlugin{});
    // Same stop for a resource, now with the plugin's name where a system added directly to the
    // app has "no plugin".
    EXPECT_DEATH(app.update(), "LatePlugin, PostUpdate\\) needs resource .*Flag");
}

TEST(AppDeathTest, ASystemThatNeverRunsNeedsNothing) {
    engine::App app;
    app.init_resource<Flag>();
    // Flag starts off, so reads_pings is skipped and its unregistered Ping is never looked up. The
    // condition itself does run, which is why Flag has to be initialised.
    app.add_systems(engine::Update, reads_pings, engine::run_if(flag_on));
    app.update();
    SUCCEED();
}

}  // namespace
