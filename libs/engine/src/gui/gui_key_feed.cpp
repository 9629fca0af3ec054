/*
 * Turns each frame's key state into what the GUI is told, called once per frame.
 */
#include "gui/gui_key_feed.hpp"

namespace engine {

void GuiKeyFeed::next_frame(const ButtonInput<KeyCode>& keys) {
    for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
        const auto key = static_cast<KeyCode>(i);
        // A key tapped in frame 1 is due for release in frame 2, as it was not held when frame 1
        // ended. This needs last frame's held_, which is therefore updated last.
        const bool release_due = down_[i] && (!held_[i] || keys.just_released(key));
        const bool pressed = keys.just_pressed(key);
        down_[i] = !release_due && (keys.pressed(key) || pressed || waiting_[i]);
        waiting_[i] = release_due && pressed;
        held_[i] = keys.pressed(key);
    }
}

}  // namespace engine
