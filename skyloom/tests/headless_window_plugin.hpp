#pragma once

#include <chrono>
#include <memory>

#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "platform/monitor_enumeration.hpp"

namespace skyloom {

/// The window plugin as the workspace sets it up (no window of its own, never
/// exiting by itself) on fake back ends, listing the monitors every frame.
inline engine::WindowPlugin headless_window_plugin(
    std::shared_ptr<engine::FakeWindowBackend> windows,
    std::shared_ptr<platform::MonitorEnumeration> monitors) {
    engine::WindowPlugin plugin;
    plugin.primary_window.reset();
    plugin.exit_condition = engine::ExitCondition::DontExit;
    plugin.monitor_poll_interval = std::chrono::nanoseconds::zero();
    plugin.backend = std::move(windows);
    plugin.monitors = std::move(monitors);
    return plugin;
}

}  // namespace skyloom
