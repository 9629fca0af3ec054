#include "plugins/local_socket.hpp"

#include <algorithm>
#include <cstddef>

#include "common_skf/line_printer.hpp"

namespace skyloom {

void park_locked(std::vector<ipc_messages::ClientMessage>& pending,
                 std::vector<ipc_messages::ClientMessage> messages) {
    for (auto& message : messages) {
        // The messages' own equality is the rule: payload-less kinds are
        // always equal, payloads compare field by field and NaN never equals.
        if (std::find(pending.begin(), pending.end(), message) != pending.end()) {
            continue;
        }
        common_skf::println("Socket is not connected, adding message to pending messages");
        pending.push_back(std::move(message));
    }
}

void park(SharedList<ipc_messages::ClientMessage>& pending, ipc_messages::ClientMessage message) {
    std::vector<ipc_messages::ClientMessage> one;
    one.push_back(std::move(message));
    const std::lock_guard lock(pending.mutex);
    park_locked(pending.items, std::move(one));
}

}  // namespace skyloom
