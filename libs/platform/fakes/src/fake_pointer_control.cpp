// Implements: pointer moves recorded in memory.
#include "platform/fake/fake_pointer_control.hpp"

namespace platform::fake {

tl::expected<void, PlatformError> FakePointerControl::move_to(std::int32_t x, std::int32_t y) {
    // Recorded before the answer is worked out, so a move that reports the scripted failure still
    // shows up in the record.
    moves_.push_back({x, y});
    return result();
}

tl::expected<void, PlatformError> FakePointerControl::move_by(std::int32_t dx, std::int32_t dy) {
    relative_moves_.push_back({dx, dy});
    return result();
}

// Both kinds of move share this answer; the error is copied, so it repeats.
tl::expected<void, PlatformError> FakePointerControl::result() const {
    if (failure_) {
        return tl::make_unexpected(*failure_);
    }
    return {};
}

}  // namespace platform::fake
