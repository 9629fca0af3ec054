/*
 * Removes the monitors with a given id in place, keeping the others' order.
 */
#include "driver_ipc/monitor_list.hpp"

#include <algorithm>

namespace driver_ipc {

void remove_monitors_with_id(std::vector<Monitor>& list, std::uint32_t id) {
    std::erase_if(list, [id](const Monitor& m) { return m.id == id; });
}

}  // namespace driver_ipc
