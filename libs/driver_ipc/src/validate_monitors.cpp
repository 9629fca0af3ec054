/*
 * Adds a monitor to a list only if its id is new there and it repeats no mode size, nor a refresh
 * rate within one mode. first_failure looks at the id first, then takes the modes in order,
 * testing the size of each before its rates. The list is touched only after these checks pass, so
 * a failure leaves it as it was.
 */
#include "driver_ipc/validate_monitors.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <utility>

namespace driver_ipc {
namespace {

// Marks each value that occurs again later in `values`, by a scan from the back.
template <typename T>
std::vector<bool> repeated_later(const std::vector<T>& values) {
    std::vector<bool> repeated(values.size());
    std::set<T> later;
    for (std::size_t i = values.size(); i-- > 0;) {
        // insert gives false for a value already seen, which in a scan from the back means it
        // occurs again later: 60, 75, 60 gives true, false, false.
        repeated[i] = !later.insert(values[i]).second;
    }
    return repeated;
}

std::optional<MonitorListError> first_failure(const std::vector<Monitor>& list,
                                              const Monitor& candidate) {
    if (std::ranges::any_of(list, [&](const Monitor& m) { return m.id == candidate.id; })) {
        return monitor_list_error::DuplicateMonitor{candidate.id};
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    sizes.reserve(candidate.modes.size());
    for (const Mode& mode : candidate.modes) {
        sizes.emplace_back(mode.width, mode.height);
    }
    const std::vector<bool> size_repeated = repeated_later(sizes);
    for (std::size_t i = 0; i < candidate.modes.size(); ++i) {
        const Mode& mode = candidate.modes[i];
        // Modes count as the same by width and height alone, even when their refresh rates differ.
        if (size_repeated[i]) {
            return monitor_list_error::DuplicateMode{mode.width, mode.height, candidate.id};
        }
        const std::vector<bool> rate_repeated = repeated_later(mode.refresh_rates);
        if (auto first = std::ranges::find(rate_repeated, true); first != rate_repeated.end()) {
            const auto at = static_cast<std::size_t>(first - rate_repeated.begin());
            return monitor_list_error::DuplicateRefreshRate{mode.refresh_rates[at], mode.width,
                                                            mode.height, candidate.id};
        }
    }
    return std::nullopt;
}

}  // namespace

tl::expected<void, MonitorListError> validate_monitors(std::vector<Monitor>& list,
                                                       Monitor candidate) {
    if (auto failure = first_failure(list, candidate)) {
        return tl::make_unexpected(std::move(*failure));
    }
    list.push_back(std::move(candidate));
    return {};
}

}  // namespace driver_ipc
