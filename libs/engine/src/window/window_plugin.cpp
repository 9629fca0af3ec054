/*
 * Keeps window and monitor entities in step with the desktop through two back ends held in one
 * resource. In PreUpdate, back end reports are written into the entities, the input state and the
 * event queues; in PostUpdate, the wanted state of each window is rebuilt and differences are sent
 * out. AppliedWindows links the two directions: both record there what the back end already has,
 * so a change from one side is not sent back by the other. Closing goes the same way round: a
 * close request leads to a despawn, and the sync then destroys the native window of an entity it
 * no longer finds. The plugin's build step opens a missing back end and registers just those
 * systems whose back end exists.
 */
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

/// The monitor listing's pace and what it last listed (a resource).
struct MonitorPoll {
    // Zero means a listing on every run, since the elapsed difference is then not below the
    // interval.
    std::chrono::nanoseconds interval{0};
    // Empty until the first run, which therefore lists at once.
    std::optional<std::chrono::nanoseconds> last;
    // Pairs the back end's monitor id with the entity spawned for it; ids are the sole key for
    // matching one listing to the next.
    std::vector<std::pair<std::uint32_t, Entity>> known;
    // Limits a run of failed listings to one message; a successful listing arms it again.
    bool failure_reported = false;
};

// Converts a back end description into the component. Values the back end could not supply stay at
// the component's defaults.
Monitor to_monitor(const platform::MonitorDescription& d) {
    Monitor m;
    if (!d.device_name.empty()) {
        m.name = d.device_name;
    }
    m.id = d.id;
    m.physical_position = {d.x, d.y};
    m.physical_size = {d.width, d.height};
    // A zero, negative, NaN or infinite rate is left unset. Rounding matters because the float may
    // lie just under the decimal value: 59.94 Hz times 1000 is about 59939.999, which gives 59940
    // where truncation would give 59939.
    if (d.refresh_rate > 0.0f && std::isfinite(d.refresh_rate)) {
        m.refresh_rate_millihertz =
            static_cast<std::uint32_t>(std::lround(static_cast<double>(d.refresh_rate) * 1000.0));
    }
    m.scale_factor = static_cast<double>(d.scale_factor);
    return m;
}

// Reconciles the known monitors with a fresh listing by id. With ids 1 and 2 known and 2 and 3
// listed, 1 is despawned, 2 is refreshed if it differs, and 3 is spawned.
void poll_monitors(MonitorPoll& poll, const WindowBackends& backends, const Time& time,
                   Query<Monitor&> monitors, Commands& commands, EventWriter<MonitorAdded> added,
                   EventWriter<MonitorRemoved> removed) {
    const auto now = time.elapsed();
    if (poll.last && now - *poll.last < poll.interval) {
        return;
    }
    // Set before the listing is tried, so a failure also waits a full interval before the next
    // attempt.
    poll.last = now;
    auto listed = backends.monitors->monitors();
    if (!listed) {
        if (!poll.failure_reported) {
            common_skf::print_error_line("Unable to list the monitors: " + listed.error().message);
            poll.failure_reported = true;
        }
        // Leaves before the known list is touched: a failed listing keeps the existing monitor
        // entities and does not count as every monitor being gone.
        return;
    }
    poll.failure_reported = false;
    // Gone first, so a monitor that changed its id reads as removed, then added.
    std::erase_if(poll.known, [&](const std::pair<std::uint32_t, Entity>& k) {
        const bool present = std::any_of(listed->begin(), listed->end(),
                                         [&](const auto& d) { return d.id == k.first; });
        if (!present) {
            removed.send(MonitorRemoved{k.second});
            commands.despawn(k.second);
        }
        return !present;
    });
    // A known monitor is assigned only when its description differs, so an unchanged listing
    // writes nothing to the component. The lookup is checked for null before it is compared.
    for (const auto& d : *listed) {
        const auto it = std::find_if(poll.known.begin(), poll.known.end(),
                                     [&](const auto& k) { return k.first == d.id; });
        Monitor m = to_monitor(d);
        if (it == poll.known.end()) {
            const Entity e = commands.spawn(std::move(m));
            poll.known.emplace_back(d.id, e);
            added.send(MonitorAdded{e});
        } else if (Monitor* current = monitors.get(it->second); current && !(*current == m)) {
            *current = std::move(m);
        }
    }
}

// The back end's state for one window as far as it is known here. Both the sync and the event poll
// must update it along with whatever they change.
struct Applied {
    WindowRequest request;
    bool focused = true;
    std::optional<glm::dvec2> cursor;
};

/// What the window sync last gave the back end per window, so that neither
/// it nor the poll echoes a change back (a resource).
struct AppliedWindows {
    std::map<Entity, Applied> applied;
    // Windows whose creation failed. They are skipped, so the attempt and its message are not
    // repeated each frame.
    std::vector<Entity> failed;
};

// The motion since the window's last known position: the applied cursor, so
// that the echo of a warp the sync made moves nothing.
glm::vec2 motion(const std::optional<glm::dvec2>& last, const std::optional<glm::dvec2>& now) {
    // Without two positions there is no distance to measure, as with the first report after
    // creation, when no cursor is recorded yet. From (100, 100) to (110, 95) the result is (10,
    // -5).
    if (!last || !now) {
        return glm::vec2{0.0F};
    }
    return glm::vec2(*now - *last);
}

// Drains the back end's events into this frame's input state and the window components. Keys,
// buttons, characters, scrolls and pinches are handled without looking up the window, so a key
// release still counts when its window entity is gone.
void poll_windows(const WindowBackends& backends, AppliedWindows& sync, ButtonInput<KeyCode>& keys,
                  ButtonInput<NativeKey>& native_keys, ButtonInput<MouseButton>& buttons,
                  AccumulatedMouseMotion& mouse_motion, AccumulatedMouseScroll& mouse_scroll,
                  Query<Window&> windows, EventWriter<WindowCloseRequested> close_requests,
                  EventWriter<WindowExposed> exposed,
                  EventWriter<window_event::CharacterTyped> characters,
                  EventWriter<window_event::Scrolled> scrolls,
                  EventWriter<window_event::Pinched> pinches) {
    // The per-frame state is reset before the events are read, so the deltas cover this poll
    // alone.
    keys.clear_frame();
    native_keys.clear_frame();
    buttons.clear_frame();
    mouse_motion.delta = glm::vec2{0.0F};
    mouse_scroll.delta = glm::vec2{0.0F};
    for (const WindowEvent& event : backends.windows->poll()) {
        std::visit(
            [&](const auto& ev) {
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, window_event::KeyChanged>) {
                    // A key goes to exactly one of the two maps: those without a known code are
                    // tracked by their native value instead.
                    if (ev.key != KeyCode::Unidentified) {
                        ev.pressed ? keys.press(ev.key) : keys.release(ev.key);
                    } else {
                        const NativeKey native{ev.native};
                        ev.pressed ? native_keys.press(native) : native_keys.release(native);
                    }
                } else if constexpr (std::is_same_v<T, window_event::MouseButtonChanged>) {
                    ev.pressed ? buttons.press(ev.button) : buttons.release(ev.button);
                } else if constexpr (std::is_same_v<T, window_event::CharacterTyped>) {
                    characters.send(ev);
                } else if constexpr (std::is_same_v<T, window_event::Scrolled>) {
                    // Several scrolls in one poll add up, while the unit is that of the last one.
                    // The separate events keep each delta with its own unit.
                    mouse_scroll.delta += ev.delta;
                    mouse_scroll.unit = ev.unit;
                    scrolls.send(ev);
                } else if constexpr (std::is_same_v<T, window_event::Pinched>) {
                    pinches.send(ev);
                } else {
                    // The remaining events need both the entity and its applied record. If either
                    // is missing, the return leaves the visitor and drops this one event; the loop
                    // goes on.
                    Window* window = windows.get(ev.window);
                    auto applied = sync.applied.find(ev.window);
                    if (window == nullptr || applied == sync.applied.end()) {
                        return;
                    }
                    if constexpr (std::is_same_v<T, window_event::CloseRequested>) {
                        close_requests.send(WindowCloseRequested{ev.window});
                    } else if constexpr (std::is_same_v<T, window_event::Exposed>) {
                        exposed.send(WindowExposed{ev.window});
                    } else if constexpr (std::is_same_v<T, window_event::Resized>) {
                        window->resolution = ev.size;
                        // Recorded on both sides, so the next request equals the applied one. If
                        // the user drags a window from 800x600 to 1024x768, the sync sees no
                        // difference and sends no resize back.
                        applied->second.request.size = ev.size;
                    } else if constexpr (std::is_same_v<T, window_event::ScaleFactorChanged>) {
                        // Needs no applied counterpart, because the scale factor is not part of
                        // the request.
                        window->scale_factor = ev.scale_factor;
                    } else if constexpr (std::is_same_v<T, window_event::Focused>) {
                        window->focused = ev.focused;
                        applied->second.focused = ev.focused;
                    } else if constexpr (std::is_same_v<T, window_event::CursorMoved>) {
                        // Motion must be taken before the applied cursor is overwritten below. A
                        // catch-up event moves the recorded position but adds no motion.
                        if (!ev.catch_up) {
                            mouse_motion.delta += motion(applied->second.cursor, ev.position);
                        }
                        window->cursor_position = ev.position;
                        applied->second.cursor = ev.position;
                    }
                }
            },
            event);
    }
}

void close_requested_windows(EventReader<WindowCloseRequested>& requests, Commands& commands) {
    for (const WindowCloseRequested& r : requests.read()) {
        commands.despawn(r.window);
    }
}

// Brings the back end to the state the components ask for: creates new windows, updates changed
// ones, then destroys those whose entity no longer matches.
void sync_windows(const WindowBackends& backends, AppliedWindows& sync,
                  Query<Entity, Window&, const CursorIcon*> windows,
                  Query<const Monitor&> monitors) {
    WindowBackend& backend = *backends.windows;
    for (auto [e, window, cursor] : windows) {
        if (std::find(sync.failed.begin(), sync.failed.end(), e) != sync.failed.end()) {
            continue;
        }
        const Monitor* mode_monitor = window.mode.kind == WindowMode::Kind::BorderlessFullscreen
                                          ? monitors.get(window.mode.monitor)
                                          : nullptr;
        const Monitor* position_monitor = window.position.kind == WindowPosition::Kind::Centered
                                              ? monitors.get(window.position.monitor)
                                              : nullptr;
        // Rebuilt on each pass, so a change in the rectangle of a monitor that the window refers
        // to also shows up as a changed request.
        WindowRequest request = window_request(window, cursor, mode_monitor, position_monitor);
        auto it = sync.applied.find(e);
        if (it == sync.applied.end()) {
            if (auto created = backend.create(e, request); !created) {
                common_skf::print_error_line("Unable to open window " + to_string(e) + ": " +
                                             created.error());
                sync.failed.push_back(e);
                continue;
            }
            // A new window may or may not get the focus; the back end reports it.
            it = sync.applied.emplace(e, Applied{request, window.focused, std::nullopt}).first;
        } else if (!(it->second.request == request)) {
            // The back end gets the old and the new request together, so this call must come
            // before the new one is moved into the record.
            backend.update(e, it->second.request, request);
            it->second.request = std::move(request);
        }
        // Only a change from unfocused to focused is sent; clearing the flag asks nothing of the
        // back end.
        if (window.focused && !it->second.focused) {
            backend.focus(e);
            it->second.focused = true;
        }
        // A new window has no applied cursor, so a position set before creation is applied in the
        // same pass. Storing it here makes the echoed move measure as zero motion.
        if (window.cursor_position && window.cursor_position != it->second.cursor) {
            backend.set_cursor_position(e, *window.cursor_position);
            it->second.cursor = window.cursor_position;
        }
    }
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns.
    for (auto it = sync.applied.begin(); it != sync.applied.end();) {
        if (!windows.contains(it->first)) {
            backend.destroy(it->first);
            it = sync.applied.erase(it);
        } else {
            ++it;
        }
    }
    // Entities that no longer match are forgotten, which keeps the list from growing; one that
    // gets a window again later is tried afresh.
    std::erase_if(sync.failed, [&](Entity e) { return !windows.contains(e); });
}

// Asks for the exit once the watched windows, having existed, are gone; then
// waits for them to exist again.
template <typename Watched>
void exit_once_closed(Local<bool>& had_any, Query<With<Window>, Watched> watched,
                      EventWriter<AppExit> exit) {
    // The flag keeps an application that starts without a watched window from exiting at once.
    // Over the states none, open, none, the exit is sent on the third run only, and the flag is
    // cleared so later empty runs stay quiet.
    const bool open = !watched.empty();
    if (*had_any && !open) {
        exit.send(AppExit::success());
        *had_any = false;
        return;
    }
    *had_any = *had_any || open;
}

}  // namespace

// Reduces the components to the plain values the back end needs. A null monitor leaves the
// borderless or centering rectangle unset, and a null cursor means the pointer icon.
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
    app.init_resource<ButtonInput<NativeKey>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<AccumulatedMouseMotion>();
    app.init_resource<AccumulatedMouseScroll>();
    app.add_event<WindowCloseRequested>();
    app.add_event<WindowExposed>();
    app.add_event<MonitorAdded>();
    app.add_event<MonitorRemoved>();
    app.add_event<window_event::CharacterTyped>();
    app.add_event<window_event::Scrolled>();
    app.add_event<window_event::Pinched>();

    // Back ends supplied with the plugin take precedence; the defaults are opened only for those
    // that are null. A failure to open is printed and the application goes on without that part.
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
    // Read before the move into the resource, which leaves the local pointers empty.
    const bool have_windows = backends.windows != nullptr;
    const bool have_monitors = backends.monitors != nullptr;
    app.insert_resource(std::move(backends));
    MonitorPoll poll;
    poll.interval = monitor_poll_interval;
    app.insert_resource(std::move(poll));
    app.init_resource<AppliedWindows>();

    if (primary_window) {
        app.world().spawn(*primary_window, PrimaryWindow{});
    }
    // The systems dereference their back end without a check, so they are registered only when it
    // exists.
    if (have_monitors) {
        app.add_systems(PreUpdate, poll_monitors);
    }
    if (have_windows) {
        app.add_systems(PreUpdate, poll_windows);
        if (close_when_requested) {
            app.add_systems(PreUpdate, close_requested_windows);
        }
        app.add_systems(PostUpdate, sync_windows);
    }
    // The two conditions share one system and differ in the filter: the primary window alone, or
    // any window. With any other condition, closing windows sends no exit from here.
    if (exit_condition == ExitCondition::OnPrimaryClosed) {
        app.add_systems(PostUpdate, exit_once_closed<With<PrimaryWindow>>);
    } else if (exit_condition == ExitCondition::OnAllClosed) {
        app.add_systems(PostUpdate, exit_once_closed<With<Window>>);
    }
}

}  // namespace engine
