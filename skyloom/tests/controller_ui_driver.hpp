#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ar_bridge/fusion_command.hpp"
#include "capture/desktop.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/display_setups.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/controller_ui_plugin.hpp"
#include "controller_ui/widgets/drawn_items.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/picking/mesh_picking.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "platform/fake/fake_pointer_control.hpp"
#include "platform/fake/fake_screen_capture.hpp"
#include "plugins/glasses_plugin.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"
#include "scripted_input_hook.hpp"
#include "settings/app_settings.hpp"
#include "test_support/scoped_env_var.hpp"

namespace skyloom::test_support {

/// The events the reader has not seen yet, in order.
template <typename E>
std::vector<E> drain(engine::EventReader<E>& reader) {
    std::vector<E> out;
    for (const E& event : reader.read()) {
        out.push_back(event);
    }
    return out;
}

/// The controller window headless, as the workspace sets it up: a 1920 × 1080
/// primary window on the fake window back end, the fake renderer, real
/// ImGui with the real fonts, the settings in `config_home` (as
/// XDG_CONFIG_HOME while the driver lives) and frames of 1/60 s. Input
/// pushed into the fake window reaches ImGui by the GUI layer's own path.
class ControllerUiDriver {
  public:
    struct Options {
        ControllerUiPlugin plugin;
        /// Screens as the screen view spawns them (with a camera at (0, 0, 5)
        /// looking at the origin, fake capture and a fake desktop pointer)
        /// for monitors 1 to 9, each 1920 × 1080, shown by show().
        bool screens = false;
        /// The glasses plugin, its bridge's far channel ends kept in
        /// to_workspace and from_workspace instead of a thread.
        bool glasses = false;
        /// What the global input hook reports once it starts.
        std::vector<platform::HookEvent> hook_script;
    };

    explicit ControllerUiDriver(const std::filesystem::path& config_home)
        : ControllerUiDriver(config_home, Options{}) {}
    ControllerUiDriver(const std::filesystem::path& config_home, Options options)
        : config_home_("XDG_CONFIG_HOME", config_home.string()) {
        app.set_manual_clock(std::chrono::nanoseconds(16'666'667));
        engine::WindowPlugin window_plugin;
        engine::Window primary;
        primary.resolution = {1920, 1080};
        window_plugin.primary_window = primary;
        window_plugin.exit_condition = engine::ExitCondition::DontExit;
        window_plugin.backend = windows;
        window_plugin.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>();
        engine::RenderPlugin render_plugin;
        render_plugin.frame_limiter = false;
        render_plugin.backend = renderer;
        app.add_plugin(window_plugin).add_plugin(render_plugin);
        window = *engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>>(app.world())
                      .single();
        app.insert_resource(AppState{})
            .insert_resource(UiState{})
            .insert_resource(common_skf::load_persistent(kAppSettingsStore, AppSettings{}));
        app.add_event<ipc_messages::ClientMessage>()
            .add_event<ipc_messages::ServerMessage>()
            .add_event<ar_bridge::FusionCommand>()
            .add_event<AppEvents>()
            .insert_resource(common_skf::load_display_setups())
            .insert_resource(common_skf::CliArgs{})
            .insert_resource(Desktop{[] {
                                         std::vector<common_skf::RenderingWindow> all;
                                         for (std::uint32_t id = 1; id <= 9; ++id) {
                                             all.push_back(monitor(id));
                                         }
                                         return all;
                                     },
                                     [](const common_skf::DisplayPositions&) { return true; },
                                     [this] { return &pointer; }});
        app.add_plugin(OneShotPlugin{});
        if (options.screens) {
            add_screens();
        }
        app.add_plugin(InputControllerPlugin{});
        if (options.glasses) {
            GlassesPlugin glasses;
            glasses.start_bridge = [this](channels::Sender<ar_bridge::FusionEvent> events,
                                          channels::Receiver<ar_bridge::FusionCommand> commands) {
                to_workspace.emplace(std::move(events));
                from_workspace.emplace(std::move(commands));
            };
            app.add_plugin(glasses);
        }
        app.add_plugin(options.plugin)
            .add_plugin(HotkeyPlugin{scripted_input_hook(options.hook_script)});
    }

    ~ControllerUiDriver() {
        // The capture threads end at their next look at the stop flag.
        for (const VideoRenderer& r : engine::Query<const VideoRenderer&>(app.world())) {
            r.stop->store(true);
        }
        capture.wait_until([](const platform::fake::FakeScreenCapture& c) {
            return c.closed() == c.opened().size();
        });
    }
    ControllerUiDriver(const ControllerUiDriver&) = delete;
    ControllerUiDriver& operator=(const ControllerUiDriver&) = delete;

    static common_skf::RenderingWindow monitor(std::uint32_t id) {
        common_skf::RenderingWindow m;
        m.id = id;
        m.name = "DISPLAY" + std::to_string(id);
        m.friendly_name = "Monitor " + std::to_string(id);
        m.x = static_cast<std::int32_t>(id - 1) * 1920;
        m.width = 1920;
        m.height = 1080;
        return m;
    }
    /// Activates the monitors one frame after another, as the start-up does,
    /// then a frame for their transforms.
    void show(std::initializer_list<std::uint32_t> ids) {
        for (const std::uint32_t id : ids) {
            app.send(
                ipc_messages::ServerMessage{ipc_messages::server_message::Activate{monitor(id)}});
            frame();
        }
        frame();
    }

    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            app.update();
        }
    }

    void move_to(glm::vec2 at) {
        windows->push(engine::window_event::CursorMoved{window, glm::dvec2(at)});
        frame();
    }
    void button(bool down, engine::MouseButton which = engine::MouseButton::left()) {
        windows->push(engine::window_event::MouseButtonChanged{window, which, down});
        frame();
    }
    /// Over the point, then a press and a release a frame apart.
    void click_at(glm::vec2 at) {
        move_to(at);
        button(true);
        button(false);
    }
    /// Clicks the n-th item of the last frame with this label; the frame
    /// after shows what the click did.
    void click(std::string_view label, std::size_t n = 0) {
        click_at(item(label, n).center());
        frame();
    }
    /// Scrolls the window (the pointer over its left edge) until the n-th
    /// item with this label is in view, then clicks it.
    void reveal_and_click(std::string_view label, std::size_t n = 0) {
        for (int tries = 0; tries < 100; ++tries) {
            const DrawnItem& at = item(label, n);
            const float y = at.center().y;
            if (y > 40.0F && y < 1040.0F) {
                click(label, n);
                return;
            }
            move_to({at.min.x + 2.0F, 540.0F});
            windows->push(engine::window_event::Scrolled{{0.0F, y >= 1040.0F ? -1.0F : 1.0F}});
            frame();
        }
        throw std::runtime_error("cannot bring into view: " + std::string(label));
    }
    const DrawnItem& item(std::string_view label, std::size_t n = 0) {
        const DrawnItem* found = items().find(label, n);
        if (found == nullptr) {
            throw std::runtime_error("no item drawn as " + std::string(label));
        }
        return *found;
    }
    bool drawn(std::string_view label, std::size_t n = 0) {
        return items().find(label, n) != nullptr;
    }
    const DrawnItems& items() { return app.resource<DrawnItems>(); }

    void key(engine::KeyCode code, bool down, std::uint32_t native = 0) {
        windows->push(engine::window_event::KeyChanged{code, down, native});
        frame();
    }

    void type(std::string_view ascii) {
        for (const char c : ascii) {
            windows->push(engine::window_event::CharacterTyped{static_cast<char32_t>(c)});
        }
        frame();
    }
    void tap(engine::KeyCode code) {
        key(code, true);
        key(code, false);
    }
    /// Ctrl and a key, as a shortcut.
    void shortcut(engine::KeyCode code) {
        key(engine::KeyCode::ControlLeft, true);
        tap(code);
        key(engine::KeyCode::ControlLeft, false);
    }
    /// Types the value into the n-th slider with this label, as the GUI
    /// allows after a Ctrl+click, and ends with Enter.
    void set_slider(std::string_view label, std::string_view value, std::size_t n = 0) {
        const glm::vec2 at = item(label, n).center();
        key(engine::KeyCode::ControlLeft, true);
        click_at(at);
        key(engine::KeyCode::ControlLeft, false);
        type(value);
        tap(engine::KeyCode::Enter);
        frame();
    }

    template <typename T>
    common_skf::Store<T>& store() {
        return app.resource<common_skf::Store<T>>();
    }
    UiState& ui() { return app.resource<UiState>(); }

    ::test_support::ScopedEnvVar config_home_;
    platform::fake::FakeScreenCapture capture;
    std::optional<channels::Sender<ar_bridge::FusionEvent>> to_workspace;
    std::optional<channels::Receiver<ar_bridge::FusionCommand>> from_workspace;
    platform::fake::FakePointerControl pointer;
    std::shared_ptr<engine::FakeWindowBackend> windows =
        std::make_shared<engine::FakeWindowBackend>();
    std::shared_ptr<engine::FakeRenderBackend> renderer =
        std::make_shared<engine::FakeRenderBackend>();
    engine::App app;
    engine::Entity window;

  private:
    void add_screens() {
        std::vector<platform::CaptureTarget> targets;
        for (std::uint32_t id = 1; id <= 9; ++id) {
            targets.push_back({id, "DISPLAY" + std::to_string(id),
                               static_cast<std::int32_t>(id - 1) * 1920, 0, 1920, 1080});
        }
        capture.set_targets(targets);
        app.world().spawn(
            engine::Camera{.target = window},
            engine::Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0}),
            engine::PerspectiveProjection{}, InputControllableEntity{0.5F, glm::vec3(0.0F)});
        // A copy shares the script with threads that may outlive a frame.
        app.insert_resource(ScreenCaptureSource{
            [capture = capture]()
                -> tl::expected<std::unique_ptr<platform::ScreenCapture>, platform::PlatformError> {
                return capture.open();
            }});
        app.add_plugin(engine::MeshPickingPlugin{}).add_plugin(ScreenViewPlugin{});
    }
};

}  // namespace skyloom::test_support
