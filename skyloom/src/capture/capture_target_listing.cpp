#include "capture/capture_target_listing.hpp"

#include <optional>
#include <vector>

#include "capture/capture_target.hpp"

namespace skyloom {

bool CaptureTargetListing::lists(const common_skf::RenderingWindow& monitor,
                                 const OpenScreenCapture& open) {
    const auto listed = [&]() -> std::optional<bool> {
        const auto targets = facility_->targets();
        if (!targets) {
            facility_.reset();
            return std::nullopt;
        }
        return find_capture_target(*targets, monitor).has_value();
    };
    // A kept facility may have lost its display since (the X server
    // restarted): its failed listing opens a new one.
    if (facility_) {
        if (const auto found = listed()) {
            return *found;
        }
    }
    auto opened = open();
    if (!opened) {
        return false;
    }
    facility_ = std::move(*opened);
    return listed().value_or(false);
}

}  // namespace skyloom
