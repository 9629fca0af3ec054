#pragma once

#include <cstdint>
#include <functional>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// One system-wide key or middle-button event as the hook reports it.
struct HookEvent {
    enum class Kind : std::uint8_t { KeyPress, KeyRelease, MiddlePress, MiddleRelease };
    Kind kind = Kind::KeyPress;
    /// The X keycode of a key event (Linux evdev code + 8); 0 for the button.
    std::uint32_t keycode = 0;
    bool operator==(const HookEvent&) const = default;
};

/// A system-wide keyboard and middle-button hook: it sees every client's
/// keys, auto-repeat as further presses. Other buttons, the wheel and motion
/// are not reported.
class InputHook {
  public:
    using Callback = std::function<void(const HookEvent&)>;

    virtual ~InputHook() = default;

    /// Delivers events to the callback on the calling thread until the hook
    /// fails or is stopped (then it returns success).
    [[nodiscard]] virtual tl::expected<void, PlatformError> listen(const Callback& callback) = 0;

    /// Ends a running or the next listen. Thread-safe. For tests: the
    /// workspace never stops its hook.
    virtual void stop() = 0;
};

}  // namespace platform
