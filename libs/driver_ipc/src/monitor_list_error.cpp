/*
 * Words a monitor list error for display: error_text visits the variant and overload resolution
 * picks the text_of for the type it holds, so a new alternative without its own text_of does not
 * compile.
 */
#include "driver_ipc/monitor_list_error.hpp"

#include <fmt/format.h>

namespace driver_ipc {
namespace {

using namespace monitor_list_error;

std::string text_of(const DuplicateMonitor& e) {
    return fmt::format("Duplicate monitor with ID {}", e.id);
}

std::string text_of(const DuplicateMode& e) {
    return fmt::format("Duplicate mode {}x{} on monitor {}", e.width, e.height, e.monitor_id);
}

std::string text_of(const DuplicateRefreshRate& e) {
    return fmt::format("Duplicate refresh rate {} on mode {}x{} on monitor {}", e.refresh_rate,
                       e.width, e.height, e.monitor_id);
}

}  // namespace

std::string error_text(const MonitorListError& error) {
    return std::visit([](const auto& e) { return text_of(e); }, error);
}

}  // namespace driver_ipc
