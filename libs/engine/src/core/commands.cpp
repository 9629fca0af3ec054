#include "engine/commands.hpp"

namespace engine {

void CommandQueue::apply(World& world) {
    // Swapped out first: a command may run a system whose own queue is this
    // type, and the buffers are reused to avoid a per-frame allocation.
    applying_.swap(commands_);
    for (auto& command : applying_) {
        command->apply(world);
    }
    applying_.clear();
}

}  // namespace engine
