/*
 * Maps a device kind to its driver's opener and, when the caller names no kind, tries the drivers
 * in a fixed order until one opens. The overloads without an environment use the process-wide one.
 */
#include "glasses_drivers/factory.hpp"

#include <array>

#include "glasses_drivers/openers.hpp"

namespace glasses_drivers {

GlassesResult<GlassesPtr> new_glasses(ArDeviceType kind, GlassesEnv& env) {
    switch (kind) {
        case ArDeviceType::Xreal:
            return open_xreal_air(env);
        case ArDeviceType::XrealOne:
            return open_xreal_one(env);
        case ArDeviceType::Rokid:
            return open_rokid(env);
        case ArDeviceType::Nreal:
            return open_nreal_light(env);
        case ArDeviceType::Viture:
            return open_viture(env);
        case ArDeviceType::RayNeo:
            return open_rayneo(env);
        case ArDeviceType::Virtual:
            break;
    }
    return tl::make_unexpected(NotFound{});
}

GlassesResult<GlassesPtr> new_glasses(ArDeviceType kind) {
    return new_glasses(kind, default_glasses_env());
}

GlassesResult<GlassesPtr> any_glasses(GlassesEnv& env) {
    static constexpr std::array kOrder = {
        ArDeviceType::Xreal, ArDeviceType::XrealOne, ArDeviceType::Viture,
        ArDeviceType::Rokid, ArDeviceType::RayNeo,   ArDeviceType::Nreal,
    };
    // Any error from an opener, not just NotFound, moves on to the next kind, and its details are
    // dropped. If both Viture and Rokid glasses could be opened, Viture is returned because it
    // stands earlier in kOrder.
    for (const ArDeviceType kind : kOrder) {
        if (auto glasses = new_glasses(kind, env)) {
            return glasses;
        }
    }
    return tl::make_unexpected(NotFound{});
}

GlassesResult<GlassesPtr> any_glasses() {
    return any_glasses(default_glasses_env());
}

}  // namespace glasses_drivers
