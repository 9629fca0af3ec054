/*
 * Tells input systems whether the GUI leaves raw input to them.
 */
#include "plugins/gui_wants_no_input.hpp"

namespace skyloom {

bool gui_wants_no_input(const engine::GuiWantsInput* wants) {
    return wants == nullptr || wants->none();
}

}  // namespace skyloom
