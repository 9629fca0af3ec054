#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "api/runtime/internal_failure.hpp"
#include "virtual_display/virtual_display_client.hpp"
#include "virtual_display/virtual_display_request.hpp"
#include "virtual_display/virtual_display_worker.hpp"

namespace luskoxr_native {

/// The virtual monitors as the user interface holds them: one more
/// reference to the process's one client, so every VirtualDisplay reaches
/// the same worker and driver connection. What the driver cannot do shows
/// only in the results (no id, false, an empty list).
struct VirtualDisplay {
    std::shared_ptr<virtual_display::VirtualDisplayClient> client;

    /// A reference to the process's client; the first one starts the worker.
    /// Throws InternalFailure when the worker could not be started, then and
    /// on every later call.
    static VirtualDisplay create() {
        auto client = virtual_display::virtual_display_instance();
        if (!client) {
            throw InternalFailure(std::move(client.error()));
        }
        return VirtualDisplay{std::move(*client)};
    }

    asio::awaitable<std::optional<std::uint32_t>> add_virtual_display(
        virtual_display::VirtualDisplayRequest request) const {
        return client->add_virtual_display(std::move(request));
    }
    asio::awaitable<bool> check_driver_installed() const {
        return client->check_driver_installed();
    }
    asio::awaitable<std::vector<std::uint32_t>> get_virtual_display_ids() const {
        return client->get_virtual_display_ids();
    }
    asio::awaitable<void> remove_all_virtual_displays() const {
        return client->remove_all_virtual_displays();
    }
    asio::awaitable<void> remove_virtual_display(std::uint32_t id) const {
        return client->remove_virtual_display(id);
    }
};

}  // namespace luskoxr_native
