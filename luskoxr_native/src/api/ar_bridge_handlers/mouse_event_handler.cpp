#include "api/ar_bridge_handlers/mouse_event_handler.hpp"

#include <cmath>
#include <thread>
#include <utility>

#include "common_skf/saturating_cast.hpp"

namespace luskoxr_native {

namespace {

ar_bridge::Quat conjugate(const ar_bridge::Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

}  // namespace

PointerStep head_mouse_move(const ar_bridge::Quat& previous, const ar_bridge::Quat& current,
                            float sensitivity) {
    // The rotation from the previous orientation to the new one, in the
    // previous one's frame.
    ar_bridge::Quat d = conjugate(previous) * current;
    // q and -q are the same orientation, and the fusion flips the sign as
    // yaw passes ±180°: the shorter arc keeps such a pair from reading as a
    // turn of nearly 2π.
    if (d.w < 0.0F) {
        d = {-d.x, -d.y, -d.z, -d.w};
    }
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float angle = 0.0F;
    float axis_x = 1.0F;
    float axis_y = 0.0F;
    if (len >= 1e-8F) {
        angle = 2.0F * std::atan2(len, d.w);
        axis_x = d.x / len;
        axis_y = d.y / len;
    }
    const float fx = (axis_y * angle) * sensitivity;
    const float fy = (axis_x * angle) * sensitivity;
    return {common_skf::saturating_cast<std::int32_t>(fx),
            common_skf::saturating_cast<std::int32_t>(fy)};
}

std::optional<MouseEventHandler> create_mouse_event_handler(
    float sensitivity, const PointerControlFactory& open_simulator) {
    auto simulator = open_simulator();
    if (!simulator) {
        return std::nullopt;
    }
    return MouseEventHandler{std::nullopt, std::move(*simulator), sensitivity};
}

void set_mouse_sensitivity(MouseEventHandler& handler, float sensitivity) {
    handler.sensitivity = sensitivity;
}

void head_mouse_step(MouseEventHandler& handler, const ar_bridge::Quat& orientation) {
    if (handler.previous_orientation) {
        const PointerStep step =
            head_mouse_move(*handler.previous_orientation, orientation, handler.sensitivity);
        if (step != PointerStep{} && handler.simulator) {
            (void)handler.simulator->move_by(step.dx, step.dy);
        }
    }
    // Also without a move: a fraction of a pixel is dropped, never summed.
    handler.previous_orientation = orientation;
}

void release_simulator(MouseEventHandler& handler) {
    if (!handler.simulator) {
        return;
    }
    // Closing the X connection can wait on the server; the loop goes on.
    std::thread([simulator = std::move(handler.simulator)]() mutable { simulator.reset(); })
        .detach();
}

}  // namespace luskoxr_native
