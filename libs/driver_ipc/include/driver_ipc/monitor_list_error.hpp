#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace driver_ipc {

namespace monitor_list_error {

struct DuplicateMonitor {
    std::uint32_t id = 0;
    bool operator==(const DuplicateMonitor&) const = default;
};
struct DuplicateMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t monitor_id = 0;
    bool operator==(const DuplicateMode&) const = default;
};
struct DuplicateRefreshRate {
    std::uint32_t refresh_rate = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t monitor_id = 0;
    bool operator==(const DuplicateRefreshRate&) const = default;
};

}  // namespace monitor_list_error

/// Why a monitor may not join a list, in this variant order.
using MonitorListError =
    std::variant<monitor_list_error::DuplicateMonitor, monitor_list_error::DuplicateMode,
                 monitor_list_error::DuplicateRefreshRate>;

/// "Duplicate monitor with ID 3", "Duplicate mode 1920x1080 on monitor 4",
/// "Duplicate refresh rate 60 on mode 2560x1440 on monitor 4".
std::string error_text(const MonitorListError& error);

}  // namespace driver_ipc
