/*
 * Starts file logging for the process: finds the log folder, parses the levels, opens a
 * LogFileSink and installs an spdlog logger over it. Failures on the way end the start without an
 * exception, except that a folder path that is not UTF-8 throws FatalError. The folder is
 * announced before the levels are parsed, so that line does not prove that a logger runs.
 */
#include "common_skf/log_setup.hpp"

#include <filesystem>
#include <mutex>

#include <spdlog/logger.h>

#include "common_skf/fatal_error.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/log_filter.hpp"
#include "common_skf/utf8.hpp"
#include "log_registry.hpp"

namespace common_skf {
namespace {

constexpr std::string_view kTarget = "common_skf";

std::string base_name_of(const std::optional<std::string>& program) {
    if (program) {
        // /opt/app.bin gives app. A path that is empty or ends in a slash has no stem and takes
        // the fixed name below.
        std::string stem = std::filesystem::path(*program).stem().string();
        if (!stem.empty()) {
            return stem;
        }
    }
    return "luskoxr_native";
}

}  // namespace

std::optional<std::string> get_log_path(std::string_view app_name,
                                        const platform::AppDataFolders& folders) {
    auto local = folders.local();
    // No local folder is not an error here; start_logger then returns without logging.
    if (!local) {
        return std::nullopt;
    }
    std::string path = (*local / app_name / "logs").string();
    if (first_invalid_utf8(path)) {
        throw FatalError("log folder path is not valid UTF-8");
    }
    return path;
}

void start_logger(std::string_view app_name, std::string_view levels, std::uint8_t console_level,
                  const LoggerSetup& setup) {
    auto folder = get_log_path(app_name, setup.folders);
    if (!folder) {
        return;
    }
    println("Logs will be saved to: {}", *folder);
    auto filter = parse_log_levels(levels);
    if (!filter) {
        return;
    }
    // Two starts racing must not both rotate the files.
    static std::mutex starting;
    std::lock_guard lock(starting);
    // Checked before any file work: rotating now would move the running
    // logger's file away under it.
    if (logger_installed()) {
        log_error(kTarget, "Failed to start logger: a logger is already installed");
        return;
    }
    auto sink = LogFileSink::open(*folder, base_name_of(setup.program), console_level, setup.clock);
    if (!sink) {
        log_error(kTarget, "Failed to start logger: {}", sink.error());
        return;
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(app_name), *sink);
    // An spdlog logger starts at info and would drop debug and trace records that the LogFilter
    // has already let through.
    logger->set_level(spdlog::level::trace);
    // Can still fail after the check above, since install_log_output may be called by code that
    // does not hold `starting`.
    if (!install_logger(std::move(logger), std::move(*filter))) {
        log_error(kTarget, "Failed to start logger: a logger is already installed");
    }
}

}  // namespace common_skf
