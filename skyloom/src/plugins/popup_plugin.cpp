/*
 * Shows the text of popup messages for a limited time. The listener spawns a text node with a
 * Popup component for a matching message, and the timer system advances that component and
 * despawns its entity; the component is the only link between the two.
 */
#include "plugins/popup_plugin.hpp"

#include <variant>

#include "common_skf/line_printer.hpp"
#include "engine/render/ui.hpp"

namespace skyloom {

void popup_event_listener(engine::EventReader<ipc_messages::ServerMessage>& messages,
                          engine::Commands& commands) {
    for (const ipc_messages::ServerMessage& message : messages.read()) {
        const auto* popup = std::get_if<ipc_messages::server_message::ShowPopup>(&message);
        if (popup == nullptr) {
            continue;
        }
        common_skf::println("Showing popup: {}", popup->text);
        engine::Node node;
        // Absolute positioning takes the text out of the layout flow, so it doesn't push other
        // nodes aside.
        node.position_type = engine::PositionType::Absolute;
        node.left = engine::Val::px(50.0F);
        node.bottom = engine::Val::px(50.0F);
        commands.spawn(engine::Text{popup->text}, node, Popup{});
    }
}

void popup_timer_system(const engine::Time& time, engine::Query<engine::Entity, Popup&> popups,
                        engine::Commands& commands) {
    // Each popup runs on its own timer, so a later message neither extends nor replaces an earlier
    // one.
    for (auto [entity, popup] : popups) {
        popup.timer.tick(time.delta());
        if (popup.timer.finished()) {
            commands.despawn(entity);
        }
    }
}

void PopupPlugin::build(engine::App& app) const {
    app.add_event<ipc_messages::ServerMessage>().add_systems(engine::Update, popup_event_listener,
                                                             popup_timer_system);
}

}  // namespace skyloom
