#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "driver_ipc/driver_client.hpp"
#include "driver_ipc/monitor.hpp"
#include "virtual_display/virtual_display_request.hpp"

namespace virtual_display {

// The worker's handlers, one per command. Each first makes sure of a
// connection (connect_and_request_state), then holds the slot's lock to its
// end, the Notify write included. None fails: without a driver, or when the
// driver cannot be told, the reply value says so and the lines printed on
// standard output say why.

/// True when the slot holds a driver client (its pipe may have broken since).
asio::awaitable<bool> check_driver(driver_ipc::DriverSlot& slot,
                                   const driver_ipc::DriverEndpoint& endpoint);

/// The ids of the client's list, in list order; nothing is asked of the driver.
asio::awaitable<std::vector<std::uint32_t>> list_monitor_ids(
    driver_ipc::DriverSlot& slot, const driver_ipc::DriverEndpoint& endpoint);

/// Appends a monitor made from `request` and tells the driver. The new id,
/// or none when there is no driver or the driver could not be told (the
/// monitor then stays listed).
asio::awaitable<std::optional<std::uint32_t>> add_monitor(
    driver_ipc::DriverSlot& slot, const driver_ipc::DriverEndpoint& endpoint,
    const VirtualDisplayRequest& request);

/// Removes every monitor with `id` and tells the driver, also when none had it.
asio::awaitable<void> remove_monitor(driver_ipc::DriverSlot& slot,
                                     const driver_ipc::DriverEndpoint& endpoint, std::uint32_t id);

/// Empties the list, the driver's own monitors included, and tells the driver.
asio::awaitable<void> remove_all_monitors(driver_ipc::DriverSlot& slot,
                                          const driver_ipc::DriverEndpoint& endpoint);

/// The smallest id of at least 2 that no monitor of `monitors` has.
[[nodiscard]] std::uint32_t new_monitor_id(const std::vector<driver_ipc::Monitor>& monitors);

/// The monitor an add request stands for: named as asked (an empty name is
/// still a name), enabled, with the one mode asked for.
[[nodiscard]] driver_ipc::Monitor requested_monitor(const VirtualDisplayRequest& request,
                                                    std::uint32_t id);

}  // namespace virtual_display
