// Placeholder until this driver is built: the kind is never found. The
// driver's own source defines the opener and this file is deleted.
#include "glasses_drivers/openers.hpp"

namespace glasses_drivers {

GlassesResult<GlassesPtr> open_xreal_air(GlassesEnv& /*env*/) {
    return tl::make_unexpected(NotFound{});
}

}  // namespace glasses_drivers
