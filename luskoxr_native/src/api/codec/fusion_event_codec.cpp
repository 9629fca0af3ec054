/*
 * Serialises one fusion event: a visitor picks at compile time whether the payload travels as a
 * plain value, a text or a new handle.
 */
#include "api/codec/fusion_event_codec.hpp"

#include <type_traits>
#include <variant>

namespace luskoxr_native {

void write_fusion_event(WireWriter& writer, const ar_bridge::FusionEvent& event,
                        const QuatRegistrar& register_quat) {
    namespace fe = ar_bridge::fusion_event;
    // Reordering the alternatives of FusionEvent would change these numbers on the wire.
    writer.write_variant_number(static_cast<std::int32_t>(event.index()));
    std::visit(
        [&](const auto& payload) {
            using P = std::remove_cvref_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, fe::CalibrationProgress> ||
                          std::is_same_v<P, fe::CalibrationStarted> ||
                          std::is_same_v<P, fe::Calibrated>) {
                writer.write(payload.value);
            } else if constexpr (std::is_same_v<P, fe::GlassConnected> ||
                                 std::is_same_v<P, fe::GlassDisconnected>) {
                writer.write_text(payload.name);
            } else if constexpr (std::is_same_v<P, fe::UpdateImu>) {
                // Registration adds a table entry, so writing the same event twice creates two
                // handles.
                writer.write_new_handle(HandleKind::Quat, register_quat(payload.orientation));
            } else {
                // A new alternative fails to compile until it gets a branch above.
                static_assert(std::is_same_v<P, fe::Error>);
                writer.write_text(payload.text);
            }
        },
        event);
}

}  // namespace luskoxr_native
