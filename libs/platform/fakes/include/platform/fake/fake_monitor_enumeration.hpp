#pragma once

#include <optional>
#include <vector>

#include "platform/monitor_enumeration.hpp"

namespace platform::fake {

/// Serves a scripted list of monitors, or a scripted failure of the listing.
class FakeMonitorEnumeration final : public MonitorEnumeration {
  public:
    explicit FakeMonitorEnumeration(std::vector<MonitorDescription> monitors = {});

    void set_monitors(std::vector<MonitorDescription> monitors);
    /// Every later listing fails with this error; nullopt lists again.
    void set_failure(std::optional<PlatformError> error);
    /// How often the monitors were listed (point lookups list them too).
    int listings() const { return listings_; }

    [[nodiscard]] tl::expected<std::vector<MonitorDescription>, PlatformError> monitors() override;

  private:
    std::vector<MonitorDescription> monitors_;
    std::optional<PlatformError> failure_;
    int listings_ = 0;
};

}  // namespace platform::fake
