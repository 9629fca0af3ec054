/*
 * Holds the frame loop: systems are filed by schedule, and each update runs the schedules in one
 * fixed order over a single world. A frame reads the clock once and hands the same delta to Time
 * and to the fixed-step accumulator, which decides how often the fixed schedules run. Transforms
 * are propagated after PostUpdate, so Extract and Render see the final matrices. The exit request
 * is looked at last, so the frame that sends it still runs to its end.
 */
#include "engine/app.hpp"

namespace engine {

std::string_view schedule_name(Schedule schedule) {
    switch (schedule) {
        case Schedule::Startup:
            return "Startup";
        case Schedule::First:
            return "First";
        case Schedule::PreUpdate:
            return "PreUpdate";
        case Schedule::FixedPreUpdate:
            return "FixedPreUpdate";
        case Schedule::FixedUpdate:
            return "FixedUpdate";
        case Schedule::Update:
            return "Update";
        case Schedule::GuiPass:
            return "GuiPass";
        case Schedule::PostUpdate:
            return "PostUpdate";
        case Schedule::Extract:
            return "Extract";
        case Schedule::Render:
            return "Render";
    }
    return "?";
}

App::App() {
    // These must exist before the first update, which looks up both time resources and the exit
    // events without a check.
    world_.insert_resource(Time{});
    world_.insert_resource(FixedTime{});
    world_.add_event<AppExit>();
}

App::~App() = default;

SystemInfo App::info(std::string name, Schedule schedule) const {
    return SystemInfo{std::move(name), plugin_, std::string(schedule_name(schedule))};
}

void App::add_system(Schedule schedule, std::unique_ptr<SystemBase<void>> system,
                     const RunIf& conditions) {
    // A condition that still has no name borrows that of its system, so a message about it can say
    // where it belongs. One that already has a name keeps it.
    for (const auto& condition : conditions.conditions) {
        if (condition->info().name.empty()) {
            SystemInfo ci = system->info();
            ci.name = "run condition of " + ci.name;
            condition->set_info(std::move(ci));
        }
    }
    schedules_[static_cast<std::size_t>(schedule)].push_back(
        Entry{std::move(system), conditions.conditions});
}

void App::run_schedule(Schedule schedule) {
    for (Entry& entry : schedules_[static_cast<std::size_t>(schedule)]) {
        bool allowed = true;
        // Conditions run in order and stop at the first refusal, so a later condition does not run
        // in that case. The loop refers into the schedule's own list, so a running system must not
        // add to that schedule.
        for (const auto& condition : entry.conditions) {
            if (!condition->run(world_)) {
                allowed = false;
                break;
            }
        }
        if (allowed) {
            entry.system->run(world_);
        }
    }
}

std::chrono::nanoseconds App::next_delta() {
    if (manual_step_) {
        return *manual_step_;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first reading has nothing to compare with and gives zero. A manual step returns earlier
    // and leaves the stored instant alone.
    const auto delta = last_instant_ ? now - *last_instant_ : std::chrono::nanoseconds{0};
    last_instant_ = now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(delta);
}

void App::run_fixed_steps(std::chrono::nanoseconds delta) {
    {
        auto& fixed = world_.resource<FixedTime>();
        fixed.accumulated += delta;
        fixed.steps_this_frame = 0;
    }
    // Looked up again for every step: a fixed system may replace or change
    // the resource.
    for (;;) {
        auto& fixed = world_.resource<FixedTime>();
        // With a 10 ms timestep and 25 ms accumulated, two steps run and 5 ms wait for the next
        // frame. A timestep of zero or less runs none.
        if (fixed.timestep.count() <= 0 || fixed.accumulated < fixed.timestep ||
            fixed.steps_this_frame >= kMaxFixedStepsPerFrame) {
            break;
        }
        fixed.accumulated -= fixed.timestep;
        ++fixed.steps_this_frame;
        ++fixed.steps_total;
        run_schedule(Schedule::FixedPreUpdate);
        run_schedule(Schedule::FixedUpdate);
        fixed_step_since_swap_ = true;
    }
    auto& after = world_.resource<FixedTime>();
    // Whole steps are left over when the cap ended the loop. They are dropped so that a slow frame
    // builds no backlog: 47 ms at a 10 ms timestep becomes 7 ms.
    if (after.timestep.count() > 0 && after.accumulated >= after.timestep) {
        after.accumulated %= after.timestep;
    }
}

void App::check_exit() {
    if (exit_) {
        return;
    }
    exit_reader_.attach(world_.resource<Events<AppExit>>());
    for (const AppExit& e : exit_reader_.read()) {
        // The first request wins, except that a failure replaces a success read before it.
        if (!exit_ || (exit_->is_success() && !e.is_success())) {
            exit_ = e;
        }
    }
}

void App::update() {
    if (!started_) {
        started_ = true;
        // Startup runs before the clock is read, so its duration is not part of the first delta.
        run_schedule(Schedule::Startup);
    }
    const auto delta = next_delta();
    world_.resource<Time>().advance(delta);
    // Buffers swap only once a fixed step has seen them, so an event sent in
    // Update survives frames that run no fixed step.
    if (fixed_step_since_swap_) {
        world_.update_events();
        fixed_step_since_swap_ = false;
    }
    run_schedule(Schedule::First);
    run_schedule(Schedule::PreUpdate);
    run_fixed_steps(delta);
    run_schedule(Schedule::Update);
    run_schedule(Schedule::GuiPass);
    run_schedule(Schedule::PostUpdate);
    propagate_transforms(world_);
    run_schedule(Schedule::Extract);
    run_schedule(Schedule::Render);
    check_exit();
}

AppExit App::run() {
    while (!exit_) {
        update();
    }
    return *exit_;
}

}  // namespace engine
