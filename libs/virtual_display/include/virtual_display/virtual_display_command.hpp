#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "channels/reply.hpp"
#include "virtual_display/virtual_display_request.hpp"

namespace virtual_display {

/// The reply of a command that has nothing to report but that it was
/// carried out.
using Done = std::monostate;

namespace virtual_display_command {

/// Adds a virtual monitor; the reply is its id, none when it was not added.
struct Add {
    VirtualDisplayRequest request;
    channels::ReplySender<std::optional<std::uint32_t>> reply;
};
struct RemoveAll {
    channels::ReplySender<Done> reply;
};
/// Removes every virtual monitor with this id; an id not listed is no error.
struct Remove {
    std::uint32_t id = 0;
    channels::ReplySender<Done> reply;
};
/// The reply lists the ids of the client's monitors, in list order.
struct ListIds {
    channels::ReplySender<std::vector<std::uint32_t>> reply;
};
/// The reply tells whether the worker holds a driver client.
struct CheckDriver {
    channels::ReplySender<bool> reply;
};

}  // namespace virtual_display_command

/// One request for the virtual display worker, with the one-shot sender of
/// its reply. A command dropped unanswered ends its caller's wait without a
/// value.
using VirtualDisplayCommand =
    std::variant<virtual_display_command::Add, virtual_display_command::RemoveAll,
                 virtual_display_command::Remove, virtual_display_command::ListIds,
                 virtual_display_command::CheckDriver>;

}  // namespace virtual_display
