#pragma once

#include <optional>
#include <vector>

#include "platform/pointer_control.hpp"

namespace platform::fake {

/// Records every move, absolute and relative apart; answers with a
/// configured desktop origin and, when set, a scripted failure.
class FakePointerControl final : public PointerControl {
  public:
    explicit FakePointerControl(DesktopPoint origin = {}) : origin_(origin) {}

    void set_origin(DesktopPoint origin) { origin_ = origin; }
    /// Every later move fails with this error (and is still recorded).
    void set_failure(std::optional<PlatformError> error) { failure_ = std::move(error); }
    const std::vector<DesktopPoint>& moves() const { return moves_; }
    /// Each relative move's (dx, dy).
    const std::vector<DesktopPoint>& relative_moves() const { return relative_moves_; }

    DesktopPoint virtual_desktop_origin() override { return origin_; }
    [[nodiscard]] tl::expected<void, PlatformError> move_to(std::int32_t x,
                                                            std::int32_t y) override;
    [[nodiscard]] tl::expected<void, PlatformError> move_by(std::int32_t dx,
                                                            std::int32_t dy) override;

  private:
    [[nodiscard]] tl::expected<void, PlatformError> result() const;

    DesktopPoint origin_;
    std::optional<PlatformError> failure_;
    std::vector<DesktopPoint> moves_;
    std::vector<DesktopPoint> relative_moves_;
};

}  // namespace platform::fake
