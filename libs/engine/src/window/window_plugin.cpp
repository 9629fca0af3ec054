#include "engine/window/window_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <common_skf/line_printer.hpp>
#include <platform/monitor_enumeration.hpp>
#include <platform/x11/monitor_enumeration.hpp>

#include "engine/app.hpp"
#include "engine/window/glfw_window_backend.hpp"

namespace engine {

namespace {

struct MonitorPoll {
    std::shared_ptr<platform::MonitorEnumeration> enumeration;
    std::chrono::nanoseconds interval{0};
    std::optional<std::chrono::nanoseconds> last;
    std::vector<std::pair<std::uint32_t, Entity>> known;
    bool failure_reported = false;
};

Monitor to_monitor(const platform::MonitorDescription& d) {
    Monitor m;
    if (!d.device_name.empty()) {
        m.name = d.device_name;
    }
    m.id = d.id;
    m.physical_position = {d.x, d.y};
    m.physical_size = {d.width, d.height};
    if (d.refresh_rate > 0.0f && std::isfinite(d.refresh_rate)) {
        m.refresh_rate_millihertz =
            static_cast<std::uint32_t>(std::lround(static_cast<double>(d.refresh_rate) * 1000.0));
    }
    m.scale_factor = static_cast<double>(d.scale_factor);
    return m;
}

void poll_monitors(MonitorPoll& poll, World& world) {
    const auto now = world.resource<Time>().elapsed();
    if (poll.last && now - *poll.last < poll.interval) {
        return;
    }
    poll.last = now;
    auto listed = poll.enumeration->monitors();
    if (!listed) {
        if (!poll.failure_reported) {
            common_skf::print_error_line("Unable to list the monitors: " + listed.error().message);
            poll.failure_reported = true;
        }
        return;
    }
    poll.failure_reported = false;
    // Gone first, so a monitor that changed its id reads as removed, then added.
    std::erase_if(poll.known, [&](const std::pair<std::uint32_t, Entity>& k) {
        const bool present = std::any_of(listed->begin(), listed->end(),
                                         [&](const auto& d) { return d.id == k.first; });
        if (!present) {
            world.send(MonitorRemoved{k.second});
            world.despawn(k.second);
        }
        return !present;
    });
    for (const auto& d : *listed) {
        const auto it = std::find_if(poll.known.begin(), poll.known.end(),
                                     [&](const auto& k) { return k.first == d.id; });
        Monitor m = to_monitor(d);
        if (it == poll.known.end()) {
            const Entity e = world.spawn(std::move(m));
            poll.known.emplace_back(d.id, e);
            world.send(MonitorAdded{e});
        } else if (Monitor* current = world.get<Monitor>(it->second); current && !(*current == m)) {
            *current = std::move(m);
        }
    }
}

struct Applied {
    WindowRequest request;
    bool focused = true;
    std::optional<glm::dvec2> cursor;
};

struct WindowSync {
    std::shared_ptr<WindowBackend> backend;
    bool close_when_requested = true;
    std::map<Entity, Applied> applied;
    std::vector<Entity> failed;
};

void poll_windows(WindowSync& sync, World& world) {
    auto& keys = world.resource<ButtonInput<KeyCode>>();
    auto& buttons = world.resource<ButtonInput<MouseButton>>();
    keys.clear_frame();
    buttons.clear_frame();
    for (const WindowEvent& event : sync.backend->poll()) {
        std::visit(
            [&](const auto& ev) {
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, window_event::KeyChanged>) {
                    if (ev.key != KeyCode::Unidentified) {
                        ev.pressed ? keys.press(ev.key) : keys.release(ev.key);
                    }
                } else if constexpr (std::is_same_v<T, window_event::MouseButtonChanged>) {
                    ev.pressed ? buttons.press(ev.button) : buttons.release(ev.button);
                } else if constexpr (std::is_same_v<T, window_event::CharacterTyped> ||
                                     std::is_same_v<T, window_event::Scrolled>) {
                    if (auto* events = world.get_resource<Events<T>>()) {
                        events->send(ev);
                    }
                } else {
                    Window* window = world.get<Window>(ev.window);
                    auto applied = sync.applied.find(ev.window);
                    if (window == nullptr || applied == sync.applied.end()) {
                        return;
                    }
                    if constexpr (std::is_same_v<T, window_event::CloseRequested>) {
                        world.send(WindowCloseRequested{ev.window});
                        if (sync.close_when_requested) {
                            world.despawn(ev.window);
                        }
                    } else if constexpr (std::is_same_v<T, window_event::Resized>) {
                        window->resolution = ev.size;
                        applied->second.request.size = ev.size;
                    } else if constexpr (std::is_same_v<T, window_event::ScaleFactorChanged>) {
                        window->scale_factor = ev.scale_factor;
                    } else if constexpr (std::is_same_v<T, window_event::Focused>) {
                        window->focused = ev.focused;
                        applied->second.focused = ev.focused;
                    } else if constexpr (std::is_same_v<T, window_event::CursorMoved>) {
                        window->cursor_position = ev.position;
                        applied->second.cursor = ev.position;
                    }
                }
            },
            event);
    }
}

void sync_windows(WindowSync& sync, World& world) {
    Query<Entity, Window&, const CursorIcon*> windows(world);
    for (auto [e, window, cursor] : windows) {
        if (std::find(sync.failed.begin(), sync.failed.end(), e) != sync.failed.end()) {
            continue;
        }
        const auto monitor_of = [&](Entity m) { return world.get<Monitor>(m); };
        const Monitor* mode_monitor = window.mode.kind == WindowMode::Kind::BorderlessFullscreen
                                          ? monitor_of(window.mode.monitor)
                                          : nullptr;
        const Monitor* position_monitor = window.position.kind == WindowPosition::Kind::Centered
                                              ? monitor_of(window.position.monitor)
                                              : nullptr;
        WindowRequest request = window_request(window, cursor, mode_monitor, position_monitor);
        auto it = sync.applied.find(e);
        if (it == sync.applied.end()) {
            if (auto created = sync.backend->create(e, request); !created) {
                common_skf::print_error_line("Unable to open window " + to_string(e) + ": " +
                                             created.error());
                sync.failed.push_back(e);
                continue;
            }
            // A new window may or may not get the focus; the back end reports it.
            it = sync.applied.emplace(e, Applied{request, window.focused, std::nullopt}).first;
        } else if (!(it->second.request == request)) {
            sync.backend->update(e, it->second.request, request);
            it->second.request = std::move(request);
        }
        if (window.focused && !it->second.focused) {
            sync.backend->focus(e);
            it->second.focused = true;
        }
        if (window.cursor_position && window.cursor_position != it->second.cursor) {
            sync.backend->set_cursor_position(e, *window.cursor_position);
            it->second.cursor = window.cursor_position;
        }
    }
    for (auto it = sync.applied.begin(); it != sync.applied.end();) {
        if (!world.has<Window>(it->first)) {
            sync.backend->destroy(it->first);
            it = sync.applied.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(sync.failed, [&](Entity e) { return !world.has<Window>(e); });
}

struct ExitCheck {
    ExitCondition condition;
    bool had_primary = false;
    bool had_any = false;
};

void check_window_exit(ExitCheck& check, World& world) {
    const bool primary = !Query<With<Window>, With<PrimaryWindow>>(world).empty();
    const bool any = !Query<With<Window>>(world).empty();
    bool exit = false;
    if (check.condition == ExitCondition::OnPrimaryClosed) {
        exit = check.had_primary && !primary;
    } else if (check.condition == ExitCondition::OnAllClosed) {
        exit = check.had_any && !any;
    }
    check.had_primary = check.had_primary || primary;
    check.had_any = check.had_any || any;
    if (exit) {
        world.send(AppExit::success());
        check.had_primary = check.had_any = false;
    }
}

}  // namespace

WindowRequest window_request(const Window& window, const CursorIcon* cursor,
                             const Monitor* mode_monitor, const Monitor* position_monitor) {
    WindowRequest r;
    r.title = window.title;
    r.size = window.resolution;
    if (window.mode.kind == WindowMode::Kind::BorderlessFullscreen && mode_monitor != nullptr) {
        r.borderless = DesktopRect{mode_monitor->physical_position, mode_monitor->physical_size};
    }
    if (window.position.kind == WindowPosition::Kind::Centered && position_monitor != nullptr) {
        r.center_on =
            DesktopRect{position_monitor->physical_position, position_monitor->physical_size};
    }
    r.resizable = window.resizable;
    r.always_on_top = window.level == WindowLevel::AlwaysOnTop;
    r.decorations = window.decorations;
    r.visible = window.visible;
    r.cursor = cursor != nullptr ? *cursor : CursorIcon::Pointer;
    return r;
}

void WindowPlugin::build(App& app) const {
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.add_event<WindowCloseRequested>();
    app.add_event<MonitorAdded>();
    app.add_event<MonitorRemoved>();
    app.add_event<window_event::CharacterTyped>();
    app.add_event<window_event::Scrolled>();

    WindowBackends backends{backend, monitors};
    if (!backends.windows) {
        if (auto opened = open_glfw_window_backend()) {
            backends.windows = std::move(*opened);
        } else {
            common_skf::print_error_line("Unable to open windows: " + opened.error());
        }
    }
    if (!backends.monitors) {
        if (auto opened = platform::x11::open_monitor_enumeration()) {
            backends.monitors = std::shared_ptr<platform::MonitorEnumeration>(std::move(*opened));
        } else {
            common_skf::print_error_line("Unable to list the monitors: " + opened.error().message);
        }
    }
    app.insert_resource(backends);

    if (primary_window) {
        app.world().spawn(*primary_window, PrimaryWindow{});
    }
    if (backends.monitors) {
        auto poll = std::make_shared<MonitorPoll>();
        poll->enumeration = backends.monitors;
        poll->interval = monitor_poll_interval;
        app.add_systems(PreUpdate, [poll](World& world) { poll_monitors(*poll, world); });
    }
    if (backends.windows) {
        auto sync = std::make_shared<WindowSync>();
        sync->backend = backends.windows;
        sync->close_when_requested = close_when_requested;
        app.add_systems(PreUpdate, [sync](World& world) { poll_windows(*sync, world); });
        app.add_systems(PostUpdate, [sync](World& world) { sync_windows(*sync, world); });
    }
    auto check = std::make_shared<ExitCheck>(ExitCheck{exit_condition});
    app.add_systems(PostUpdate, [check](World& world) { check_window_exit(*check, world); });
}

}  // namespace engine
