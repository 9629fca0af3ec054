#pragma once

#include <array>

#include "engine/window/input.hpp"

namespace engine {

/// The keys as the GUI is told of them, frame by frame. ImGui 1.86 reads
/// only which keys are down in a frame, so a key pressed in a frame is down
/// in it even when released before it, and its release comes in the next;
/// a press in that next frame waits one more, so that each press reaches
/// the GUI.
class GuiKeyFeed {
  public:
    void next_frame(const ButtonInput<KeyCode>& keys);
    bool down(KeyCode key) const { return down_[static_cast<std::size_t>(key)]; }

  private:
    std::array<bool, kKeyCodeCount> down_{};
    std::array<bool, kKeyCodeCount> held_{};  ///< at the end of the last frame
    std::array<bool, kKeyCodeCount> waiting_{};
};

}  // namespace engine
