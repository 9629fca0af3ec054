#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "ar_bridge/quat.hpp"
#include "platform/pointer_control.hpp"

// The head-motion mouse: every orientation sample moves the pointer by the
// head's rotation since the previous sample. Only the bridge loop that owns
// a handler touches it.

namespace luskoxr_native {

/// Makes the input simulator of a new handler (production:
/// platform::x11::open_pointer_control).
using PointerControlFactory = std::function<
    tl::expected<std::unique_ptr<platform::PointerControl>, platform::PlatformError>()>;

struct MouseEventHandler {
    /// The last sample; absent until the first one.
    std::optional<ar_bridge::Quat> previous_orientation;
    /// Absent once released.
    std::unique_ptr<platform::PointerControl> simulator;
    /// Pointer pixels per radian of head rotation.
    float sensitivity = 0.0F;
};

/// A pointer move in whole pixels, dx to the right, dy downwards.
struct PointerStep {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool operator==(const PointerStep&) const = default;
};

/// The move from `previous` to `current`: the rotation between them along
/// the shorter arc, its part about Y across and about X down, times
/// `sensitivity`, truncated and saturated to i32. All in f32.
[[nodiscard]] PointerStep head_mouse_move(const ar_bridge::Quat& previous,
                                          const ar_bridge::Quat& current, float sensitivity);

/// A handler with no sample yet; absent (and nothing logged) when the
/// simulator cannot be made.
[[nodiscard]] std::optional<MouseEventHandler> create_mouse_event_handler(
    float sensitivity, const PointerControlFactory& open_simulator);

/// Keeps the stored sample and the simulator.
void set_mouse_sensitivity(MouseEventHandler& handler, float sensitivity);

/// Moves the pointer for one sample (the first only seeds) and stores the
/// sample; a failed move is dropped.
void head_mouse_step(MouseEventHandler& handler, const ar_bridge::Quat& orientation);

/// Hands the simulator to a new detached thread, which releases it there;
/// returns without waiting for it.
void release_simulator(MouseEventHandler& handler);

}  // namespace luskoxr_native
