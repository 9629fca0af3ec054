/*
 * Tests a log sink that writes to a current file, copies records up to a chosen level to the
 * console, and moves the current file aside under a dated name. The fixture's clock is a plain
 * field that the sink reads through a callback, so a test turns the day by assigning to it. Files
 * are read back from a temporary folder while the logger is still open, so each record must have
 * reached the file by then.
 */
#include "common_skf/log_file_sink.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "common_skf/captured_lines.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;
using platform::LocalTime;

using test_support::read_file;
using test_support::write_file;

// Returned as a set because directory iteration has no fixed order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class LogFileSinkTest : public ::testing::Test {
  protected:
    // Opens a sink on the fixture's folder and clock and wraps it in a logger. EXPECT_TRUE does
    // not stop the function, so a failed open returns null and each caller asserts the result.
    std::shared_ptr<spdlog::logger> open(std::uint8_t console_level) {
        auto sink = LogFileSink::open(folder_, "app", console_level, [this] { return now_; });
        EXPECT_TRUE(sink) << sink.error();
        if (!sink) {
            return nullptr;
        }
        auto logger = std::make_shared<spdlog::logger>("test", *sink);
        // A new spdlog logger starts at info and would drop debug and trace before the sink saw
        // them.
        logger->set_level(spdlog::level::trace);
        return logger;
    }

    // Must be declared before folder_, whose initializer uses it.
    test_support::TempFolder temp_;
    fs::path folder_ = temp_.path() / "lusko_xr" / "logs";
    LocalTime now_{2026, 3, 14, 23, 59, 30};
};

TEST_F(LogFileSinkTest, StampHasFixedWidths) {
    EXPECT_EQ(log_file_stamp({2026, 3, 4, 5, 6, 7}), "2026-03-04_05-06-07");
}

TEST_F(LogFileSinkTest, WritesLevelColonMessageAndCopiesUpToConsoleLevel) {
    CapturedLines lines;
    auto logger = open(3);
    ASSERT_TRUE(logger);
    logger->error("e");
    logger->warn("w");
    logger->info("i");
    logger->debug("d");
    logger->trace("t");
    EXPECT_EQ(read_file(folder_ / "app_rCURRENT.log"),
              "ERROR: e\nWARN: w\nINFO: i\nDEBUG: d\nTRACE: t\n");
    // Level 3 lets error, warn and info through to stdout, while the file gets all five.
    EXPECT_EQ(lines.out(), (std::vector<std::string>{"ERROR: e", "WARN: w", "INFO: i"}));
    EXPECT_TRUE(lines.err().empty());
}

TEST_F(LogFileSinkTest, ConsoleLevelsNoneAndAll) {
    // 0 copies nothing, and 6 lies above the five levels, so even trace is copied.
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{6}}) {
        SCOPED_TRACE(int{level});
        CapturedLines lines;
        auto logger = open(level);
        ASSERT_TRUE(logger);
        logger->error("e");
        logger->trace("t");
        EXPECT_EQ(lines.out().size(), level == 0 ? 0U : 2U);
    }
}

TEST_F(LogFileSinkTest, StartPutsTheEarlierRunAsideAndKeepsOnlyTheNewestDatedFile) {
    fs::create_directories(folder_);
    write_file(folder_ / "app_rCURRENT.log", "INFO: earlier run\n");
    write_file(folder_ / "app_r2026-01-01_10-00-00.log", "older");
    write_file(folder_ / "app_r2026-02-01_10-00-00.log", "old");
    write_file(folder_ / "other_r2026-01-01_10-00-00.log", "another program");
    write_file(folder_ / "app_rnotes.log", "not a dated file");

    auto logger = open(0);
    ASSERT_TRUE(logger);
    // The earlier current file is renamed with the start time, 23:59:30, and becomes the newest
    // dated file, so both older ones go. A file with another program's prefix, or without a date
    // after `_r`, is left alone.
    EXPECT_EQ(names_in(folder_),
              (std::set<std::string>{"app_rCURRENT.log", "app_r2026-03-14_23-59-30.log",
                                     "other_r2026-01-01_10-00-00.log", "app_rnotes.log"}));
    EXPECT_EQ(read_file(folder_ / "app_r2026-03-14_23-59-30.log"), "INFO: earlier run\n");
    EXPECT_EQ(read_file(folder_ / "app_rCURRENT.log"), "");
}

TEST_F(LogFileSinkTest, FirstRecordOfALaterDayRotates) {
    auto logger = open(0);
    ASSERT_TRUE(logger);
    logger->info("before midnight");
    now_ = {2026, 3, 14, 23, 59, 59};
    logger->info("same day");
    now_ = {2026, 3, 15, 0, 0, 1};
    logger->info("next day");
    // The dated name carries the moment of rotation, not the day of the records inside. The record
    // that sets off the rotation goes into the new file.
    EXPECT_EQ(read_file(folder_ / "app_r2026-03-15_00-00-01.log"),
              "INFO: before midnight\nINFO: same day\n");
    EXPECT_EQ(read_file(folder_ / "app_rCURRENT.log"), "INFO: next day\n");

    now_ = {2026, 4, 1, 8, 0, 0};
    logger->info("weeks later");
    // The file dated 03-15 is gone: a rotation keeps one dated file, just as a start does.
    EXPECT_EQ(names_in(folder_),
              (std::set<std::string>{"app_rCURRENT.log", "app_r2026-04-01_08-00-00.log"}));
    EXPECT_EQ(read_file(folder_ / "app_rCURRENT.log"), "INFO: weeks later\n");

    // A clock stepped back never rotates.
    now_ = {2026, 3, 1, 8, 0, 0};
    logger->info("stepped back");
    EXPECT_EQ(read_file(folder_ / "app_rCURRENT.log"), "INFO: weeks later\nINFO: stepped back\n");
}

TEST_F(LogFileSinkTest, FolderThatCannotBeCreatedIsAnError) {
    fs::create_directories(folder_.parent_path());
    // A plain file takes the place of a parent folder, so creating "deeper" beneath it must fail.
    write_file(folder_, "a file where the folder should be");
    auto sink = LogFileSink::open(folder_ / "deeper", "app", 0, [this] { return now_; });
    ASSERT_FALSE(sink);
    EXPECT_NE(sink.error().find("cannot create log folder"), std::string::npos) << sink.error();
}

}  // namespace
}  // namespace common_skf
