#pragma once

#include <cstdint>
#include <vector>

#include "driver_ipc/monitor.hpp"

namespace driver_ipc {

/// Removes every monitor with `id`, keeping the others in order; an id not
/// listed removes nothing.
void remove_monitors_with_id(std::vector<Monitor>& list, std::uint32_t id);

}  // namespace driver_ipc
