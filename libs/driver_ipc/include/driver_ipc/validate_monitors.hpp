#pragma once

#include <vector>

#include <tl/expected.hpp>

#include "driver_ipc/monitor.hpp"
#include "driver_ipc/monitor_list_error.hpp"

namespace driver_ipc {

/// Appends `candidate` to `list`, or leaves `list` as it was and gives the
/// first rule it breaks: its id is in the list already; then, mode by mode,
/// a later mode has the same width and height, or a refresh rate of the
/// mode occurs again later in it (the first such rate is reported). The
/// monitors in the list are not examined again.
[[nodiscard]] tl::expected<void, MonitorListError> validate_monitors(std::vector<Monitor>& list,
                                                                     Monitor candidate);

}  // namespace driver_ipc
