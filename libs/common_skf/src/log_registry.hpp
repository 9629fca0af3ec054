#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "common_skf/log_filter.hpp"

namespace common_skf {

/// Makes `logger` the process's logger for good; false when one already is.
bool install_logger(std::shared_ptr<spdlog::logger> logger, LogFilter filter);
bool logger_installed();

}  // namespace common_skf
