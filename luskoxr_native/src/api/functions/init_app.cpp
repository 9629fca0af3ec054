/*
 * Starts the log, applies the backtrace settings from the environment and sends internal failures
 * to the log.
 */
#include "api/functions/init_app.hpp"

#include <string_view>

#include "api/runtime/backtrace.hpp"
#include "api/runtime/call_failure.hpp"
#include "common_skf/log.hpp"

namespace luskoxr_native {

void init_app(const common_skf::LoggerSetup& setup) {
    common_skf::start_logger("lusko_xr", "debug,usb=off", 4, setup);
    set_backtraces_from_environment();
    // Added after the logger has started, so the hook has a log to write to.
    add_failure_hook([](std::string_view debug_name, std::string_view message) {
        common_skf::log_error("luskoxr_native::api", "internal failure in {}: {}", debug_name,
                              message);
    });
}

}  // namespace luskoxr_native
