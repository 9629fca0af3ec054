#pragma once

#include <optional>
#include <vector>

#include "platform/pointer_control.hpp"

namespace platform::fake {

/// Records every move; answers with a configured desktop origin and, when
/// set, a scripted failure.
class FakePointerControl final : public PointerControl {
  public:
    explicit FakePointerControl(DesktopPoint origin = {}) : origin_(origin) {}

    void set_origin(DesktopPoint origin) { origin_ = origin; }
    /// Every later move fails with this error (and is still recorded).
    void set_failure(std::optional<PlatformError> error) { failure_ = std::move(error); }
    const std::vector<DesktopPoint>& moves() const { return moves_; }

    DesktopPoint virtual_desktop_origin() override { return origin_; }
    [[nodiscard]] tl::expected<void, PlatformError> move_to(std::int32_t x,
                                                            std::int32_t y) override;

  private:
    DesktopPoint origin_;
    std::optional<PlatformError> failure_;
    std::vector<DesktopPoint> moves_;
};

}  // namespace platform::fake
