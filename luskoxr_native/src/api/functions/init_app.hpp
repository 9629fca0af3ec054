#pragma once

#include "common_skf/log_setup.hpp"

namespace luskoxr_native {

/// Starts the library's logging (application "lusko_xr": debug for every
/// target but a USB library's own records under `usb` and its sub-targets
/// `usb::...`, so the glasses service's records stay; debug on the console
/// too), then its failure reporting: backtraces as LUSKOXR_BACKTRACE asks (on
/// unless it is "0"), and a hook in front of the chain that logs every caught
/// failure at error level. Running it again repeats both steps: the
/// second logger start is refused and logged, and a second hook is chained.
void init_app(const common_skf::LoggerSetup& setup = common_skf::LoggerSetup());

}  // namespace luskoxr_native
