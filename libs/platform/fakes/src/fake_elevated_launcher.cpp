// Implements: elevated launches recorded in memory.
#include "platform/fake/fake_elevated_launcher.hpp"

namespace platform::fake {

// The error answers every later launch until it is replaced, and an empty optional makes launches
// succeed again.
void FakeElevatedLauncher::set_failure(std::optional<PlatformError> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::vector<ElevatedLaunch> FakeElevatedLauncher::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

tl::expected<void, PlatformError> FakeElevatedLauncher::launch(const ElevatedLaunch& request) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure is looked at, so launches() also lists requests that were
    // answered with an error.
    launches_.push_back(request);
    if (failure_) {
        return tl::make_unexpected(*failure_);
    }
    return {};
}

}  // namespace platform::fake
