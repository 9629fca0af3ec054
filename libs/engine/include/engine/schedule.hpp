#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/system.hpp"
#include "engine/system_param.hpp"

namespace engine {

/// The schedules of a frame, in the order they run. Startup runs once,
/// before the first frame. Each fixed step (at FixedTime's rate, 64 Hz by
/// default, at most kMaxFixedStepsPerFrame per frame) runs FixedPreUpdate
/// then FixedUpdate, after PreUpdate and before Update. Global transforms
/// are propagated after PostUpdate's systems. Systems of a schedule run one
/// at a time in the order they were added.
enum class Schedule : std::uint8_t {
    Startup,
    First,
    PreUpdate,
    FixedPreUpdate,
    FixedUpdate,
    Update,
    GuiPass,
    PostUpdate,
    Extract,
    Render,
};
inline constexpr std::size_t kScheduleCount = 10;

inline constexpr Schedule Startup = Schedule::Startup;
inline constexpr Schedule First = Schedule::First;
inline constexpr Schedule PreUpdate = Schedule::PreUpdate;
inline constexpr Schedule FixedPreUpdate = Schedule::FixedPreUpdate;
inline constexpr Schedule FixedUpdate = Schedule::FixedUpdate;
inline constexpr Schedule Update = Schedule::Update;
inline constexpr Schedule GuiPass = Schedule::GuiPass;
inline constexpr Schedule PostUpdate = Schedule::PostUpdate;
inline constexpr Schedule Extract = Schedule::Extract;
inline constexpr Schedule Render = Schedule::Render;

std::string_view schedule_name(Schedule schedule);

/// Run conditions for the systems of one add_systems call: every condition
/// must hold, each checked just before each of those systems would run. A
/// condition is a function returning bool with the same parameters as a
/// system (read-only ones, by convention).
struct RunIf {
    std::vector<std::shared_ptr<SystemBase<bool>>> conditions;
};

template <typename... Fs>
RunIf run_if(Fs... conditions) {
    return RunIf{{std::shared_ptr<SystemBase<bool>>(make_system<bool>(std::move(conditions)))...}};
}

/// Condition: the resource is in the world. `engine::run_if(engine::resource_exists<R>)`
template <typename R>
bool resource_exists(const R* resource) {
    return resource != nullptr;
}

/// A schedule plus the place of the add_systems call that names it, so a
/// system that cannot run can be found in the source.
struct ScheduleAt {
    ScheduleAt(Schedule s, const char* f = __builtin_FILE(), unsigned l = __builtin_LINE())
        : schedule(s), file(f), line(l) {}
    Schedule schedule;
    const char* file;
    unsigned line;
};

}  // namespace engine
