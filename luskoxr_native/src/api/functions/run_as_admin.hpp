#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "api/runtime/call_error.hpp"
#include "platform/fwd.hpp"

namespace luskoxr_native {

inline constexpr std::string_view kAdminLaunchFailed =
    "Failed to launch process with admin privileges";

/// Starts `file` with administrator rights in `directory` (empty keeps ours)
/// and does not wait for it; absent `parameters` is the empty text. A launch
/// that cannot start is logged and answers kAdminLaunchFailed, caused by the
/// launcher's error.
[[nodiscard]] tl::expected<void, CallError> run_as_admin(platform::ElevatedLauncher& launcher,
                                                         std::string file,
                                                         std::optional<std::string> parameters,
                                                         std::string directory);

/// The process's launcher: pkexec, whose refusals are logged at warn level
/// when it ends. Made on first use and never destroyed.
platform::ElevatedLauncher& elevated_launcher();

}  // namespace luskoxr_native
