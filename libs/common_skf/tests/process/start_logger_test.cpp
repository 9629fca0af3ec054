// start_logger installs one logger per process, so these tests run in a
// process of their own, in this order.
#include "common_skf/log_setup.hpp"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/log.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

using platform::fake::fake_environment;

// The fixed clock makes file names predictable: a log moved aside at start gets the stamp
// 2026-05-06_07-08-09. The files begin with "luskoxr", the program's name without folder and
// extension, while the folder uses the application name "lusko_xr".
LoggerSetup setup_in(const fs::path& state_home) {
    return LoggerSetup{
        .folders =
            platform::AppDataFolders(fake_environment({{"XDG_STATE_HOME", state_home.string()}})),
        .clock = [] { return platform::LocalTime{2026, 5, 6, 7, 8, 9}; },
        .program = "/opt/lusko/luskoxr.exe",
    };
}

// The state folder is preferred over the home folder when both are set; with neither there is no
// path.
TEST(LogPath, IsLogsInsideTheAppFolderOfLocalData) {
    platform::AppDataFolders folders(
        fake_environment({{"XDG_STATE_HOME", "/state"}, {"HOME", "/h"}}));
    EXPECT_EQ(get_log_path("lusko_xr", folders), "/state/lusko_xr/logs");
    EXPECT_EQ(get_log_path("lusko_xr", platform::AppDataFolders(fake_environment({}))),
              std::nullopt);
}

TEST(StartLogger, WithoutLocalFolderDoesNothing) {
    CapturedLines lines;
    LoggerSetup setup = setup_in("/unused");
    // Replaces the folders from setup_in, so the path "/unused" is not consulted.
    setup.folders = platform::AppDataFolders(fake_environment({}));
    start_logger("lusko_xr", "debug", 4, setup);
    EXPECT_TRUE(lines.out().empty());
    // Even errors are disabled, which shows that no logger was installed. The last test depends on
    // this, since a process takes only one.
    EXPECT_FALSE(log_enabled(LogLevel::Error, "common_skf"));
}

// The folder is announced before the levels are parsed, and created only after they parse: the
// line is printed, yet the folder does not exist.
TEST(StartLogger, LevelsThatDoNotParseStartNothing) {
    test_support::TempFolder state;
    CapturedLines lines;
    start_logger("lusko_xr", "debug,usb", 4, setup_in(state.path()));
    const std::string folder = (state.path() / "lusko_xr" / "logs").string();
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Logs will be saved to: " + folder});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(log_enabled(LogLevel::Error, "common_skf"));
}

TEST(StartLogger, FolderThatCannotBeCreatedIsReportedAndStartsNothing) {
    test_support::TempFolder state;
    // A regular file at this path makes creating the "logs" folder below it fail.
    write_file(state.path() / "lusko_xr", "a file where the folder should be");
    CapturedLines lines;
    CapturedLogs logs;
    start_logger("lusko_xr", "debug", 4, setup_in(state.path()));
    ASSERT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].level, LogLevel::Error);
    EXPECT_EQ(logs.records()[0].target, "common_skf");
    EXPECT_TRUE(
        logs.records()[0].message.starts_with("Failed to start logger: cannot create log folder"))
        << logs.records()[0].message;
    EXPECT_EQ(lines.out().size(), 1U);
}

TEST(StartLogger, StartsOnceAndRefusesASecondStart) {
    test_support::TempFolder state;
    const fs::path folder = state.path() / "lusko_xr" / "logs";
    fs::create_directories(folder);
    // Two leftovers with different fates: the current log of the earlier run is renamed with the
    // clock's stamp, and the older archive is deleted.
    write_file(folder / "luskoxr_rCURRENT.log", "INFO: earlier run\n");
    write_file(folder / "luskoxr_r2026-01-01_00-00-00.log", "oldest run\n");

    CapturedLines lines;
    // The levels admit debug and above for all targets except "usb", which is off together with
    // modules below it such as "usb::hotplug".
    start_logger("lusko_xr", "debug,usb=off", 4, setup_in(state.path()));
    EXPECT_EQ(read_file(folder / "luskoxr_r2026-05-06_07-08-09.log"), "INFO: earlier run\n");
    EXPECT_FALSE(fs::exists(folder / "luskoxr_r2026-01-01_00-00-00.log"));

    log_debug("luskoxr_native", "debug {}", 1);
    log_trace("luskoxr_native", "trace is filtered");
    log_error("usb", "usb is off");
    log_info("usb::hotplug", "and so are its modules");
    log_warn("ar_bridge::fusion_data", "warn {}", 2);

    // The second start finds the logger installed and touches no file.
    start_logger("lusko_xr", "trace", 5, setup_in(state.path()));

    // The refusal is written by the first logger, so it lands in the first run's file.
    EXPECT_EQ(read_file(folder / "luskoxr_rCURRENT.log"),
              "DEBUG: debug 1\nWARN: warn 2\n"
              "ERROR: Failed to start logger: a logger is already installed\n");
    // The clock is the same for both starts, so a second rotation would have put the first run's
    // lines into this archive.
    EXPECT_EQ(read_file(folder / "luskoxr_r2026-05-06_07-08-09.log"), "INFO: earlier run\n");
    const std::string saved = "Logs will be saved to: " + folder.string();
    // The folder is announced again before the second start is refused, hence `saved` twice.
    EXPECT_EQ(lines.out(), (std::vector<std::string>{
                               saved, "DEBUG: debug 1", "WARN: warn 2", saved,
                               "ERROR: Failed to start logger: a logger is already installed"}));
    // Warnings and errors are printed to standard output as well, none to standard error.
    EXPECT_TRUE(lines.err().empty());
}

}  // namespace
}  // namespace common_skf
