#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "common_skf/log_filter.hpp"

namespace common_skf {

/// Where the kept records go; called from any thread, one record at a time
/// per caller.
using LogOutput =
    std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

/// Makes `output` the process's logger for good; false when one already is.
bool install_log_output(LogOutput output, LogFilter filter);
/// As install_log_output, through an spdlog logger (the target is not passed on).
bool install_logger(std::shared_ptr<spdlog::logger> logger, LogFilter filter);
bool logger_installed();

}  // namespace common_skf
