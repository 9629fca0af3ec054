#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/elevated_launch.hpp"

namespace platform::fake {

/// Records every launch and starts nothing; when a failure is set, every
/// later launch fails with it (and is still recorded).
class FakeElevatedLauncher final : public ElevatedLauncher {
  public:
    void set_failure(std::optional<PlatformError> error);
    std::vector<ElevatedLaunch> launches() const;

    [[nodiscard]] tl::expected<void, PlatformError> launch(const ElevatedLaunch& request) override;

  private:
    mutable std::mutex mutex_;
    std::optional<PlatformError> failure_;
    std::vector<ElevatedLaunch> launches_;
};

}  // namespace platform::fake
