/*
 * Wires the desktop's calls to the window system: the monitor calls pass straight through, while
 * the pointer call keeps its control between calls.
 */
#include "capture/desktop.hpp"

#include "common_skf/common_monitor_handler.hpp"
#include "platform/x11/pointer_control.hpp"

namespace skyloom {

Desktop real_desktop() {
    // Shared by the copies of the resource; opened once, on first use.
    auto pointer = std::make_shared<std::unique_ptr<platform::PointerControl>>();
    return {
        [] { return common_skf::get_rendering_windows(); },
        [](const common_skf::DisplayPositions& requests) {
            return common_skf::set_display_positions(requests);
        },
        [pointer]() -> platform::PointerControl* {
            if (!*pointer) {
                // A failed open leaves the shared slot empty, so the next call tries again.
                auto opened = platform::x11::open_pointer_control();
                if (!opened) {
                    return nullptr;
                }
                *pointer = std::move(*opened);
            }
            // The shared slot keeps ownership; the caller only borrows the control.
            return pointer->get();
        },
    };
}

}  // namespace skyloom
