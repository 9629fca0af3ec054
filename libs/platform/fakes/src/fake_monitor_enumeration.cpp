// Implements: monitor enumeration over a scripted list. Lacks: nothing the
// interface offers.
#include "platform/fake/fake_monitor_enumeration.hpp"

#include <utility>

namespace platform::fake {

FakeMonitorEnumeration::FakeMonitorEnumeration(std::vector<MonitorDescription> monitors)
    : monitors_(std::move(monitors)) {}

void FakeMonitorEnumeration::set_monitors(std::vector<MonitorDescription> monitors) {
    monitors_ = std::move(monitors);
}

// The stored list is kept while an error is set, so clearing the error with an empty optional
// brings the same monitors back.
void FakeMonitorEnumeration::set_failure(std::optional<PlatformError> error) {
    failure_ = std::move(error);
}

tl::expected<std::vector<MonitorDescription>, PlatformError> FakeMonitorEnumeration::monitors() {
    // Counted before the failure check, so listings that end in an error are counted as well.
    ++listings_;
    if (failure_) {
        return tl::make_unexpected(*failure_);
    }
    return monitors_;
}

}  // namespace platform::fake
