/*
 * Applies the bridge's events to the glasses record, the calibration overlay and the outgoing
 * messages. glass_state_loader gathers one batch, adds the events kept from earlier runs once a
 * record exists, and passes each to LoaderRun::handle, which picks the `on` overload for its type.
 * Handlers change an existing record directly but spawn, despawn, insert and remove through
 * commands, so later events of the same batch still see the old record pointer and overlay list.
 */
#include "glasses/glass_state_loader.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/saturating_cast.hpp"

namespace skyloom {
namespace {

namespace fe = ar_bridge::fusion_event;
namespace cm = ipc_messages::client_message;
namespace sm = ipc_messages::server_message;

/// What one run works with; `state` and the overlays are as the run found
/// them, since spawns, despawns and the record's insertion are deferred.
struct LoaderRun {
    engine::Commands& commands;
    engine::EventWriter<ipc_messages::ServerMessage>& server_messages;
    engine::EventWriter<ipc_messages::ClientMessage>& client_messages;
    common_skf::Store<GlassState>* state;
    std::vector<engine::Entity> overlays;
    CalibrationOverlays& overlay_texts;
    // Refers to the system's own local list, so an event added here outlives the run.
    std::vector<ar_bridge::FusionEvent>& pending;

    void popup(std::string text) { server_messages.send(sm::ShowPopup{std::move(text)}); }

    /// False ends the run, dropping the rest of the batch.
    bool handle(const ar_bridge::FusionEvent& event);

    void on(const fe::CalibrationProgress& e) {
        // Without a record the progress reaches only the label and is not kept for later.
        if (state != nullptr) {
            state->value_mut().calibration_progress = e.value;
        }
        // The design has one overlay; should there be more, they all show it.
        for (auto [entity, text] : overlay_texts) {
            text.text = calibration_label(e.value);
        }
    }

    void on(const fe::CalibrationStarted& e) {
        if (e.value) {
            if (state != nullptr) {
                state->value_mut().is_calibrating = true;
            }
            // An overlay found when the run began means the start was already announced, so
            // neither the message nor the overlay is repeated.
            if (overlays.empty()) {
                client_messages.send(cm::CalibrationStarted{});
                spawn_overlay();
            }
            return;
        }
        if (state != nullptr) {
            state->value_mut().is_calibrating = false;
            // Clears the percentage so that none is left in the record once calibration is over.
            state->value_mut().calibration_progress.reset();
        }
        // The message goes out once for each overlay removed, so an end that finds no overlay
        // sends nothing.
        for (const engine::Entity overlay : overlays) {
            commands.despawn(overlay);
            client_messages.send(cm::CalibrationComplete{});
        }
    }

    void on(const fe::Calibrated& e) {
        common_skf::println("Glasses calibrated: {}", e.value);
        if (state != nullptr) {
            state->value_mut().is_calibrated = e.value;
            return;
        }
        common_skf::print_line("Failed to update calibration status");
        // Reached only without a record, when the run has left the list undrained, so the event
        // joins those kept before it.
        pending.emplace_back(e);
    }

    void on(const fe::GlassConnected& e) {
        auto opened = load_glass_state(e.name);
        // Printed before the move below, which gives the store away.
        common_skf::println("Glasses local state: {}", common_skf::debug_form(opened.value()));
        // The insertion is deferred, so `state` stays null for the rest of this batch: a
        // Calibrated event right behind this one goes to `pending` and is applied in a later run.
        commands.insert_resource(std::move(opened));
        popup("Glasses connected");
    }

    void on(const fe::GlassDisconnected& e) {
        common_skf::println("Glasses disconnected: {}", e.name);
        popup("Glasses disconnected");
        if (state != nullptr) {
            commands.remove_resource<common_skf::Store<GlassState>>();
        }
    }

    // Does nothing, but std::visit needs an overload for every alternative; glasses_event_system
    // uses up the orientations and does not pass them on.
    void on(const fe::UpdateImu&) {}

    // The bridge's text is shown as it is.
    void on(const fe::Error& e) { popup(e.text); }

    void spawn_overlay() {
        engine::Node node;
        node.position_type = engine::PositionType::Absolute;
        node.right = engine::Val::px(100.0f);
        node.bottom = engine::Val::px(100.0f);
        commands.spawn(engine::Text{calibration_label(0.0f)}, engine::TextShadow{}, node,
                       CalibrationProgress{});
    }
};

bool LoaderRun::handle(const ar_bridge::FusionEvent& event) {
    // Tested before the visit, so a record already loaded is neither read again nor replaced, and
    // no second popup appears.
    if (std::holds_alternative<fe::GlassConnected>(event) && state != nullptr) {
        common_skf::print_line("No need to spawn glasses local state");
        return false;
    }
    std::visit([this](const auto& e) { on(e); }, event);
    return true;
}

}  // namespace

std::string calibration_label(float progress) {
    // For example, 0.5 gives "Calibrating 50%", while 3.0 becomes 300 and is held at 255.
    return fmt::format("Calibrating {}%",
                       common_skf::saturating_cast<std::uint8_t>(progress * 100.0f));
}

void glass_state_loader(engine::Commands& commands,
                        engine::EventReader<ar_bridge::FusionEvent>& fusion_events,
                        engine::EventWriter<ipc_messages::ServerMessage> server_messages,
                        common_skf::Store<GlassState>* state, CalibrationOverlays& overlays,
                        engine::EventWriter<ipc_messages::ClientMessage> client_messages,
                        engine::Local<std::vector<ar_bridge::FusionEvent>>& pending) {
    std::vector<ar_bridge::FusionEvent> batch;
    for (const auto& event : fusion_events.read()) {
        batch.push_back(event);
    }
    // Without a record the kept events stay where they are; handling them would only print the
    // failure again and put them back.
    if (state != nullptr) {
        while (!pending->empty()) {
            common_skf::println("Adding pending fusion event to query: {}",
                                common_skf::debug_form(pending->back()));
            batch.push_back(std::move(pending->back()));
            pending->pop_back();
        }
    }
    LoaderRun run{commands, server_messages, client_messages, state, {}, overlays, *pending};
    // Collected before any event is handled, since the handlers decide by this list whether an
    // overlay exists and which ones to despawn.
    for (auto [entity, text] : overlays) {
        run.overlays.push_back(entity);
    }
    for (const auto& event : batch) {
        if (!run.handle(event)) {
            return;
        }
    }
}

}  // namespace skyloom
