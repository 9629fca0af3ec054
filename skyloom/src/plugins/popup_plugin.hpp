#pragma once

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/timer.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {

/// A popup's lifetime (a component): a once timer of 2 seconds, counted in
/// whole nanoseconds so that twenty 0.1 s frames make exactly 2 seconds.
struct Popup {
    engine::Timer timer = engine::Timer::from_seconds(2.0, engine::TimerMode::Once);
};

/// Per ShowPopup message (others are skipped): prints "Showing popup: " and
/// the text, and spawns the text 50 px from the window's left and bottom
/// edges with a fresh Popup.
void popup_event_listener(engine::EventReader<ipc_messages::ServerMessage>& messages,
                          engine::Commands& commands);

/// Advances every popup by the frame's time and despawns the finished ones.
void popup_timer_system(const engine::Time& time, engine::Query<engine::Entity, Popup&> popups,
                        engine::Commands& commands);

/// Short texts shown for two seconds over the 3D view: both systems in
/// Update, without run conditions.
struct PopupPlugin {
    void build(engine::App& app) const;
};

}  // namespace skyloom
