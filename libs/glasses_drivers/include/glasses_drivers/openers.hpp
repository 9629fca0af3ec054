#pragma once

#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/glasses_env.hpp"

namespace glasses_drivers {

// One opener per driver; the factory calls them. Each returns NotFound when
// no glasses of its kind are attached.

[[nodiscard]] GlassesResult<GlassesPtr> open_xreal_air(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> open_xreal_one(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> open_rokid(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> open_nreal_light(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> open_viture(GlassesEnv& env);
[[nodiscard]] GlassesResult<GlassesPtr> open_rayneo(GlassesEnv& env);

}  // namespace glasses_drivers
