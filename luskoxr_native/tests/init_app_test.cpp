/*
 * Runs init_app twice in a forked child, with log calls and failure reports placed before, between
 * and after the two runs, then judges the outcome from the log file that the child leaves in a
 * temporary state folder. The environment and the setup have to be in place before the fork,
 * because the child inherits them. The child reports only the backtrace switch through its exit
 * code; the remaining checks are substring searches in the parent.
 */
#include "api/functions/init_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/runtime/backtrace.hpp"
#include "api/runtime/call_failure.hpp"
#include "common_skf/log.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace luskoxr_native {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// init_app changes the whole process (its logger, its hook chain), so it runs
// in a forked child and the parent reads the log file it left.
TEST(InitAppDeathTest, LogsTheLibraryAtDebugWithoutUsbAndChainsAHookPerRun) {
    test_support::TempFolder state;
    // The log folder is resolved below XDG_STATE_HOME, so the run writes into the temporary
    // folder.
    test_support::ScopedEnvVar state_home("XDG_STATE_HOME", state.path().string());
    test_support::ScopedEnvVar backtrace("LUSKOXR_BACKTRACE", std::nullopt);
    common_skf::LoggerSetup setup;
    // The last path component, init_app_probe, becomes the stem of the log file read back below.
    setup.program = "/opt/lusko/init_app_probe";

    EXPECT_EXIT(
        {
            common_skf::log_error("luskoxr_native", "dropped before the logger");
            const bool backtraces_before = backtraces_on();
            init_app(setup);
            if (backtraces_before || !backtraces_on()) {
                // Code 2 makes the exit check fail when backtraces were on before init_app or are
                // still off after it.
                std::_Exit(2);
            }
            common_skf::log_error("usb", "from the USB library");
            common_skf::log_error("usb::hotplug", "from its hotplug part");
            common_skf::log_debug("luskoxr_native::api::services::glasses_service",
                                  "a glasses service record");
            common_skf::log_debug("luskoxr_native::api", "a library record");
            report_failure("first_call", "boom");
            init_app(setup);
            report_failure("second_call", "bang");
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    const std::string log =
        test_support::read_file(state.path() / "lusko_xr" / "logs" / "init_app_probe_rCURRENT.log");
    EXPECT_THAT(log, Not(HasSubstr("dropped before the logger")));
    EXPECT_THAT(log, Not(HasSubstr("from the USB library")));
    EXPECT_THAT(log, Not(HasSubstr("from its hotplug part")));
    EXPECT_THAT(log, HasSubstr("DEBUG: a library record\n"));
    EXPECT_THAT(log, HasSubstr("DEBUG: a glasses service record\n"));
    EXPECT_THAT(log, HasSubstr("ERROR: internal failure in first_call: boom\n"));
    // The second run cannot install its logger and says so through the first one, yet it goes on
    // to add its hook.
    EXPECT_THAT(log, HasSubstr("ERROR: Failed to start logger: a logger is already installed\n"));
    // The second run put a second hook in front of the first.
    const std::string twice = "ERROR: internal failure in second_call: bang\n";
    // The second search starts just past the first hit, so one record cannot count twice.
    const auto first = log.find(twice);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(twice, first + twice.size()), std::string::npos) << log;
}

}  // namespace
}  // namespace luskoxr_native
