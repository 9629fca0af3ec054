/*
 * Writes a FusionEvent as its variant name with the value in parentheses. The name comes from a
 * table by variant index and the value from the payload overload for that type, so both must
 * follow the variant's type list.
 */
#include "ar_bridge/fusion_event.hpp"

#include <array>
#include <string_view>

namespace {

namespace fe = ar_bridge::fusion_event;

// By variant index.
constexpr std::array<std::string_view, std::variant_size_v<ar_bridge::FusionEvent>> kNames{
    "CalibrationProgress", "CalibrationStarted", "Calibrated", "GlassConnected",
    "GlassDisconnected",   "UpdateImu",          "Error",
};

// Every variant carries exactly one value.
const float& payload(const fe::CalibrationProgress& e) {
    // The payload overloads return references into the event, valid only while it lives.
    return e.value;
}
const bool& payload(const fe::CalibrationStarted& e) {
    return e.value;
}
const bool& payload(const fe::Calibrated& e) {
    return e.value;
}
const std::string& payload(const fe::GlassConnected& e) {
    return e.name;
}
const std::string& payload(const fe::GlassDisconnected& e) {
    return e.name;
}
const ar_bridge::Quat& payload(const fe::UpdateImu& e) {
    return e.orientation;
}
const std::string& payload(const fe::Error& e) {
    return e.text;
}

}  // namespace

void common_skf::DebugForm<ar_bridge::FusionEvent>::write(std::string& out,
                                                          const ar_bridge::FusionEvent& event) {
    // Calibrated{true} has index 2 and gives Calibrated(true). A new variant type without a
    // payload overload fails to compile, but a name left out of the table would merely print as
    // empty.
    std::visit(
        [&](const auto& e) { DebugTuple(out, kNames[event.index()]).field(payload(e)).finish(); },
        event);
}
