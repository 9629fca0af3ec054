#pragma once

namespace luskoxr_native {

/// The saved display setups as the user interface holds them. For now it
/// holds nothing: the setup store comes with the manager's own functions.
struct SkyloomDisplaySetupManager {};

}  // namespace luskoxr_native
