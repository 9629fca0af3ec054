#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_state.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/controller_ui_plugin.hpp"
#include "controller_ui/widgets/drawn_items.hpp"
#include "engine/app.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "scripted_input_hook.hpp"
#include "settings/app_settings.hpp"
#include "test_support/scoped_env_var.hpp"
#include "ui_state.hpp"

namespace skyloom::test_support {

/// The controller window headless, as the workspace sets it up: a 1920 × 1080
/// primary window on the fake window back end, the fake renderer, real
/// ImGui with the real fonts, the settings in `config_home` (as
/// XDG_CONFIG_HOME while the driver lives) and frames of 1/60 s. Input
/// pushed into the fake window reaches ImGui by the GUI layer's own path.
class ControllerUiDriver {
  public:
    explicit ControllerUiDriver(const std::filesystem::path& config_home,
                                ControllerUiPlugin plugin = {})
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
            .init_resource<OneShotSystems>()
            .insert_resource(common_skf::load_persistent(kAppSettingsStore, AppSettings{}));
        app.add_event<ipc_messages::ClientMessage>().add_event<ipc_messages::ServerMessage>();
        app.add_plugin(InputControllerPlugin{})
            .add_plugin(plugin)
            .add_plugin(HotkeyPlugin{scripted_input_hook()});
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

    template <typename T>
    common_skf::Store<T>& store() {
        return app.resource<common_skf::Store<T>>();
    }
    UiState& ui() { return app.resource<UiState>(); }

    ::test_support::ScopedEnvVar config_home_;
    std::shared_ptr<engine::FakeWindowBackend> windows =
        std::make_shared<engine::FakeWindowBackend>();
    std::shared_ptr<engine::FakeRenderBackend> renderer =
        std::make_shared<engine::FakeRenderBackend>();
    engine::App app;
    engine::Entity window;
};

}  // namespace skyloom::test_support
