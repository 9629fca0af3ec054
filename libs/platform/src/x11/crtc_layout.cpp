/*
 * Plans new CRTC positions as pure arithmetic, then carries the plan out through a
 * CrtcLayoutTarget. plan_crtc_layout overlays the staged corners, shifts and checks the result,
 * and records the sizes and moves. carry_out needs nothing else: it requests the grown size, the
 * moves and the final size in that order, and undoes its accepted steps in reverse when one is
 * refused. The way back comes from the positions and size given to the planner, so these must
 * describe the screen as it is when the plan runs.
 */
#include "x11/crtc_layout.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace platform::x11 {
namespace {

tl::unexpected<PlatformError> failure(std::string message) {
    return tl::make_unexpected(PlatformError{std::move(message)});
}

// Measured from 0,0 to the farthest right and bottom edges, and never below the server's minimum,
// which is also the result for an empty list.
ScreenSize extent_of(std::span<const CrtcNow> crtcs, const ScreenLimits& limits) {
    ScreenSize extent = limits.min;
    for (const auto& c : crtcs) {
        extent.width = std::max(extent.width, c.x + c.width);
        extent.height = std::max(extent.height, c.y + c.height);
    }
    return extent;
}

}  // namespace

tl::expected<CrtcLayoutPlan, PlatformError> plan_crtc_layout(
    std::span<const CrtcNow> crtcs, const std::map<std::uint32_t, Corner>& staged,
    std::span<const ScreenArea> kept, ScreenSize screen, const ScreenLimits& limits) {
    // Keeps the order of crtcs, because the moves below pair old and new positions by index.
    std::vector<CrtcNow> placed(crtcs.begin(), crtcs.end());
    std::size_t staged_found = 0;
    for (auto& c : placed) {
        if (const auto it = staged.find(c.crtc); it != staged.end()) {
            c.x = it->second.x;
            c.y = it->second.y;
            ++staged_found;
        }
    }
    // Comparing counts suffices as long as each CRTC is listed once in crtcs.
    if (staged_found != staged.size()) {
        return failure("a staged CRTC is gone or disabled");
    }
    // Starting from 0 means only negative layouts shift: corners at -1920 and 0 become 0 and 1920,
    // while a layout starting at 100 stays there.
    std::int64_t min_x = 0;
    std::int64_t min_y = 0;
    for (const auto& c : placed) {
        min_x = std::min(min_x, c.x);
        min_y = std::min(min_y, c.y);
    }
    for (auto& c : placed) {
        c.x -= min_x;
        c.y -= min_y;
        if (!fits_randr_position(c.x) || !fits_randr_position(c.y)) {
            return failure("the layout does not fit the X screen's range");
        }
    }
    const ScreenSize extent = extent_of(placed, limits);
    if (extent.width > limits.max.width || extent.height > limits.max.height) {
        return failure(fmt::format("the layout needs {}x{} pixels, the screen allows {}x{}",
                                   extent.width, extent.height, limits.max.width,
                                   limits.max.height));
    }

    CrtcLayoutPlan plan;
    plan.found = screen;
    // With CRTCs reaching 3840 before and after, a screen 5000 wide stays 5000; if they now reach
    // 4480, it becomes 4480 before the kept areas are considered.
    plan.final_size = extent == extent_of(crtcs, limits) ? screen : extent;
    // Monitors without an output stay on the screen as far as it held them.
    for (const auto& area : kept) {
        // An area reaching 4500 on a screen 4000 wide asks for 4000 only, so a kept area never
        // enlarges the screen.
        plan.final_size.width =
            std::max(plan.final_size.width, std::min(screen.width, area.x + area.width));
        plan.final_size.height =
            std::max(plan.final_size.height, std::min(screen.height, area.y + area.height));
    }
    // Grown first, so that every CRTC fits both before and after its move.
    plan.grown = {std::max(plan.final_size.width, screen.width),
                  std::max(plan.final_size.height, screen.height)};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Corner from{static_cast<std::int32_t>(crtcs[i].x),
                          static_cast<std::int32_t>(crtcs[i].y)};
        const Corner to{static_cast<std::int32_t>(placed[i].x),
                        static_cast<std::int32_t>(placed[i].y)};
        if (from != to) {
            plan.moves.push_back({crtcs[i].crtc, from, to});
        }
    }
    return plan;
}

tl::expected<void, PlatformError> carry_out(const CrtcLayoutPlan& plan, CrtcLayoutTarget& target) {
    std::size_t moved = 0;
    bool resized = false;
    // Moves go back before the size does, while the screen is still large enough for both layouts.
    // Only accepted moves are counted, so the refused one is not undone. Each undo call stands
    // left of the &&, so it still runs after an earlier one has failed.
    const auto restore = [&](std::string refused) -> tl::expected<void, PlatformError> {
        bool restored = true;
        while (moved > 0) {
            const auto& move = plan.moves[--moved];
            restored = target.set_crtc_position(move.crtc, move.from) && restored;
        }
        if (resized) {
            restored = target.set_screen_size(plan.found) && restored;
        }
        if (!restored) {
            refused += "; the configuration found could not be restored";
        }
        return failure(std::move(refused));
    };
    const auto resize = [&](ScreenSize size) {
        // The current size is plan.found until a resize is accepted and plan.grown after that; a
        // request for the size already in force is skipped.
        if (size == (resized ? plan.grown : plan.found)) {
            return true;
        }
        if (!target.set_screen_size(size)) {
            return false;
        }
        resized = true;
        return true;
    };

    if (!resize(plan.grown)) {
        return restore(
            fmt::format("the screen refused the size {}x{}", plan.grown.width, plan.grown.height));
    }
    for (const auto& move : plan.moves) {
        if (!target.set_crtc_position(move.crtc, move.to)) {
            return restore(fmt::format("CRTC {} refused its new position", move.crtc));
        }
        ++moved;
    }
    if (!resize(plan.final_size)) {
        return restore(fmt::format("the screen refused the size {}x{}", plan.final_size.width,
                                   plan.final_size.height));
    }
    return {};
}

}  // namespace platform::x11
