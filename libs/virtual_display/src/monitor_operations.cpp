/*
 * Carries out the worker's commands on the monitor list kept by the driver client in the slot.
 * Each handler gets its guard from connected_slot and finds out from it whether there is a client
 * at all. Those that change the list do so in place and then hand the client to notify, which
 * sends the list as a whole, so the driver is told the resulting state and not the single change.
 */
#include "virtual_display/monitor_operations.hpp"

#include <algorithm>
#include <utility>

#include "common_skf/line_printer.hpp"
#include "driver_ipc/monitor_list.hpp"
#include "driver_ipc/monitor_list_error.hpp"
#include "driver_ipc/validate_monitors.hpp"

namespace virtual_display {
namespace {

using driver_ipc::DriverClient;
using driver_ipc::DriverEndpoint;
using driver_ipc::DriverSlot;

// What every handler does first: one connection step, then the slot's lock,
// held as long as the handler keeps the guard.
asio::awaitable<DriverSlot::Guard> connected_slot(DriverSlot& slot, const DriverEndpoint& endpoint) {
    // Its outcome is not looked at here: callers must test the guard for a client before they
    // reach into it.
    co_await driver_ipc::connect_and_request_state(slot, endpoint);
    co_return co_await slot.lock();
}

// Sends the whole list; a failure is only printed.
asio::awaitable<bool> notify(DriverClient& client) {
    // A failed send undoes nothing; the list keeps the change.
    auto sent = co_await driver_ipc::send_notify(client);
    if (!sent) {
        common_skf::println("Failed to notify monitor: {}", sent.error().text());
    }
    co_return sent.has_value();
}

}  // namespace

// Walks a sorted copy, so the list keeps its order. Ids below the candidate, repeated ones
// included, are passed over, and the first gap ends the walk. For 5, 2, 0, 3, 2 the copy is 0, 2,
// 2, 3, 5: the candidate goes from 2 to 3 to 4, and 5 stops it, giving 4.
std::uint32_t new_monitor_id(const std::vector<driver_ipc::Monitor>& monitors) {
    std::vector<std::uint32_t> taken;
    taken.reserve(monitors.size());
    for (const auto& monitor : monitors) {
        taken.push_back(monitor.id);
    }
    std::ranges::sort(taken);
    std::uint32_t candidate = 2;
    for (const std::uint32_t id : taken) {
        if (id == candidate) {
            ++candidate;
        } else if (id > candidate) {
            break;
        }
    }
    return candidate;
}

driver_ipc::Monitor requested_monitor(const VirtualDisplayRequest& request, std::uint32_t id) {
    // The one mode holds a list of refresh rates, here with a single entry. The spare fields are
    // left out.
    return {.id = id,
            .name = request.name,
            .enabled = true,
            .modes = {{request.width, request.height, {request.refresh_rate}}}};
}

asio::awaitable<bool> check_driver(DriverSlot& slot, const DriverEndpoint& endpoint) {
    auto client = co_await connected_slot(slot, endpoint);
    co_return client->has_value();
}

asio::awaitable<std::vector<std::uint32_t>> list_monitor_ids(DriverSlot& slot,
                                                             const DriverEndpoint& endpoint) {
    auto client = co_await connected_slot(slot, endpoint);
    std::vector<std::uint32_t> ids;
    // Without a client the result is empty, just as for a client with no monitors.
    if (client->has_value()) {
        for (const auto& monitor : (*client)->monitors) {
            ids.push_back(monitor.id);
        }
    }
    co_return ids;
}

asio::awaitable<std::optional<std::uint32_t>> add_monitor(DriverSlot& slot,
                                                          const DriverEndpoint& endpoint,
                                                          const VirtualDisplayRequest& request) {
    auto client = co_await connected_slot(slot, endpoint);
    if (!client->has_value()) {
        co_return std::nullopt;
    }
    auto& monitors = (*client)->monitors;
    // The guard is held from before this choice until the handler ends, so two adds cannot pick
    // the same id.
    const std::uint32_t id = new_monitor_id(monitors);
    // The step that puts the monitor in the list as well as checking it. When it is refused, the
    // driver is told nothing.
    if (auto added = driver_ipc::validate_monitors(monitors, requested_monitor(request, id));
        !added) {
        common_skf::println("Failed to add monitor: {}", driver_ipc::error_text(added.error()));
        co_return std::nullopt;
    }
    // A monitor the driver could not be told of stays listed: the next
    // Notify that gets through carries it.
    if (!co_await notify(**client)) {
        co_return std::nullopt;
    }
    common_skf::println("Monitor added.");
    co_return id;
}

asio::awaitable<void> remove_monitor(DriverSlot& slot, const DriverEndpoint& endpoint,
                                     std::uint32_t id) {
    auto client = co_await connected_slot(slot, endpoint);
    if (client->has_value()) {
        driver_ipc::remove_monitors_with_id((*client)->monitors, id);
        // Sent even if no id matched: the list may hold earlier changes whose send failed.
        co_await notify(**client);
    }
}

asio::awaitable<void> remove_all_monitors(DriverSlot& slot, const DriverEndpoint& endpoint) {
    auto client = co_await connected_slot(slot, endpoint);
    if (client->has_value()) {
        (*client)->monitors.clear();
        co_await notify(**client);
    }
}

}  // namespace virtual_display
