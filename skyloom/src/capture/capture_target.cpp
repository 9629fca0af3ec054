/*
 * Matches a monitor to a capture target and turns a resolution setting into a height in pixels,
 * with nullopt for no match or no limit.
 */
#include "capture/capture_target.hpp"

namespace skyloom {

std::optional<platform::CaptureTarget> find_capture_target(
    std::span<const platform::CaptureTarget> targets, const common_skf::RenderingWindow& monitor) {
    for (const auto& target : targets) {
        // Either match is enough, so an earlier target with the same title wins over a later one
        // with the same id.
        if (target.id == monitor.id || target.title == monitor.name) {
            return target;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> capture_height_limit(common_skf::Resolution resolution) {
    using common_skf::Resolution;
    switch (resolution) {
        case Resolution::R480p:
            return 480;
        case Resolution::R720p:
            return 720;
        case Resolution::R1080p:
            return 1080;
        case Resolution::R1440p:
            return 1440;
        case Resolution::R2160p:
            return 2160;
        case Resolution::R4320p:
            return 4320;
        case Resolution::Captured:
            break;
    }
    return std::nullopt;
}

}  // namespace skyloom
