#pragma once

#include "glasses_drivers/ar_device_type.hpp"
#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/glasses_env.hpp"

namespace glasses_drivers {

/// Opens glasses of one kind through its driver; `Virtual` and values
/// outside the enumeration give NotFound without touching any device. The
/// driver's error is returned unchanged.
[[nodiscard]] GlassesResult<GlassesPtr> new_glasses(ArDeviceType kind, GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> new_glasses(ArDeviceType kind);

/// Tries the kinds in the order Xreal, XrealOne, Viture, Rokid, RayNeo,
/// Nreal and returns the first that opens; NotFound when none does (the
/// individual errors are dropped).
[[nodiscard]] GlassesResult<GlassesPtr> any_glasses(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> any_glasses();

}  // namespace glasses_drivers
