#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "driver_ipc/monitor.hpp"

namespace driver_ipc {

namespace driver_request {

/// The complete set of virtual monitors the driver is to show from now on.
struct Notify {
    std::vector<Monitor> monitors;
    bool operator==(const Notify&) const = default;
};
/// The ids of monitors to remove.
struct Remove {
    std::vector<std::uint32_t> ids;
    bool operator==(const Remove&) const = default;
};
struct RemoveAll {
    bool operator==(const RemoveAll&) const = default;
};

}  // namespace driver_request

/// The requests that change the driver's set of monitors, in this variant order.
using DriverRequest =
    std::variant<driver_request::Notify, driver_request::Remove, driver_request::RemoveAll>;

/// `request` as it goes on the wire: compact JSON, then the terminator.
std::string request_frame(const DriverRequest& request);

/// The request for the driver's current monitors, answered by a `State`
/// reply: the JSON string "State", then the terminator.
std::string state_request_frame();

}  // namespace driver_ipc
