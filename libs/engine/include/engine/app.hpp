#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/app_exit.hpp"
#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/detail/type_key.hpp"
#include "engine/entity.hpp"
#include "engine/event.hpp"
#include "engine/hierarchy.hpp"
#include "engine/observer.hpp"
#include "engine/plugin.hpp"
#include "engine/query.hpp"
#include "engine/schedule.hpp"
#include "engine/system.hpp"
#include "engine/system_param.hpp"
#include "engine/time.hpp"
#include "engine/timer.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"

namespace engine {

/// The application: a world, the schedules and the frame loop.
///
///     engine::App app;
///     app.add_plugin(ShellLinkPlugin{}).add_plugin(ScreenViewPlugin{});
///     return app.run();
///
/// Tests call update() to step exactly one frame, usually after
/// set_manual_clock.
class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Builds the plugin at once; plugins build in the order they are added.
    template <typename P>
    App& add_plugin(const P& plugin) {
        std::string outer = std::exchange(plugin_, detail::demangle(typeid(plugin).name()));
        plugin.build(*this);
        plugin_ = std::move(outer);
        return *this;
    }

    template <typename R>
    App& init_resource() {
        world_.init_resource<R>();
        return *this;
    }
    template <typename R>
    App& insert_resource(R value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <typename E>
    App& add_event() {
        world_.add_event<E>();
        return *this;
    }

    /// Adds systems to a schedule, after those already there; any run_if
    /// among the arguments applies to all systems of the call:
    ///
    ///     app.add_systems(engine::Update, listen_stream, write_stream, handle_events);
    ///     app.add_systems(engine::Update, recenter, engine::run_if(gui_wants_no_input));
    template <typename... Args>
    App& add_systems(ScheduleAt at, Args... systems_and_conditions) {
        RunIf conditions;
        std::vector<std::unique_ptr<SystemBase<void>>> systems;
        (collect(conditions, systems, std::move(systems_and_conditions)), ...);
        const std::string where = source_name(at.file, at.line);
        for (std::size_t i = 0; i < systems.size(); ++i) {
            systems[i]->set_info(info(where + " #" + std::to_string(i + 1), at.schedule));
            add_system(at.schedule, std::move(systems[i]), conditions);
        }
        return *this;
    }

    /// Registers a one-shot system, run through Commands::run_system.
    template <typename F>
    SystemId register_system(F system, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE()) {
        auto boxed = make_system<void>(std::move(system));
        boxed->set_info(SystemInfo{source_name(file, line), plugin_, "one-shot"});
        return world_.add_one_shot(std::move(boxed));
    }

    World& world() { return world_; }
    template <typename R>
    R& resource() {
        return world_.resource<R>();
    }
    template <typename R>
    R* get_resource() {
        return world_.get_resource<R>();
    }
    template <typename E>
    App& send(E event) {
        world_.send(std::move(event));
        return *this;
    }

    /// From now on every update advances the clocks by exactly `step`.
    void set_manual_clock(std::chrono::nanoseconds step) { manual_step_ = step; }

    /// Runs one frame: Startup (first frame only), clocks and event buffers,
    /// then the schedules in order, global transforms after PostUpdate.
    void update();

    /// Set once a frame has seen an AppExit event (the first error, else
    /// success).
    std::optional<AppExit> exit_requested() const { return exit_; }

    /// Runs frames until one writes AppExit; returns it.
    AppExit run();

  private:
    struct Entry {
        std::unique_ptr<SystemBase<void>> system;
        std::vector<std::shared_ptr<SystemBase<bool>>> conditions;
    };

    template <typename A>
    static void collect(RunIf& conditions, std::vector<std::unique_ptr<SystemBase<void>>>& systems,
                        A arg) {
        if constexpr (std::is_same_v<A, RunIf>) {
            conditions.conditions.insert(conditions.conditions.end(), arg.conditions.begin(),
                                         arg.conditions.end());
        } else {
            systems.push_back(make_system<void>(std::move(arg)));
        }
    }

    SystemInfo info(std::string name, Schedule schedule) const;
    void add_system(Schedule schedule, std::unique_ptr<SystemBase<void>> system,
                    const RunIf& conditions);
    void run_schedule(Schedule schedule);
    std::chrono::nanoseconds next_delta();
    void run_fixed_steps(std::chrono::nanoseconds delta);
    void check_exit();

    World world_;
    std::array<std::vector<Entry>, kScheduleCount> schedules_;
    std::string plugin_;
    bool started_ = false;
    bool fixed_step_since_swap_ = false;
    std::optional<std::chrono::nanoseconds> manual_step_;
    std::optional<std::chrono::steady_clock::time_point> last_instant_;
    EventReader<AppExit> exit_reader_;
    std::optional<AppExit> exit_;
};

}  // namespace engine
