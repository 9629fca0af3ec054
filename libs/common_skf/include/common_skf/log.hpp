#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace common_skf {

/// Log levels, numbered as the console level of start_logger counts them.
enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view log_level_name(LogLevel level);

/// True when a record of this level and target would be kept: by the
/// process's logger once one is installed, or by a CapturedLogs in a test.
/// Check it before formatting an expensive message.
bool log_enabled(LogLevel level, std::string_view target);

/// Sends one record to the process's logger. Without a logger (before
/// start_logger, or when it could not start) the record is dropped. Safe from
/// any thread; each record is written as one whole line.
void log(LogLevel level, std::string_view target, std::string_view message);

template <typename... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
    if (log_enabled(level, target)) {
        log(level, target, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace common_skf
