#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common_skf/log_file_sink.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/local_time.hpp"
#include "platform/program_name.hpp"

namespace common_skf {

/// The folder "<local application data>/<app_name>/logs", not created; absent
/// when there is no local application-data folder. Throws FatalError when the
/// path is not UTF-8.
std::optional<std::string> get_log_path(
    std::string_view app_name,
    const platform::AppDataFolders& folders = platform::AppDataFolders());

/// What start_logger reads from the system, replaceable in tests.
struct LoggerSetup {
    platform::AppDataFolders folders;
    LocalClock clock = platform::local_time_now;
    /// The running program's path; its file name without extension is the
    /// base name of the log files ("luskoxr_native" when absent).
    std::optional<std::string> program = platform::program_first_argument();
};

/// Starts the process's logger once: prints "Logs will be saved to: <folder>",
/// parses the list of log levels (see parse_log_levels) and installs a
/// LogFileSink in that folder. Without a log folder, or with levels that do
/// not parse, no logger starts and nothing more is printed. When the
/// logger cannot start, or one is already installed (then before any file is
/// touched), the error record "Failed to start logger: ..." of target
/// `common_skf` goes to whatever logger is installed.
void start_logger(std::string_view app_name, std::string_view levels, std::uint8_t console_level,
                  const LoggerSetup& setup = LoggerSetup());

}  // namespace common_skf
