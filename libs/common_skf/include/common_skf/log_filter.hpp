#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common_skf/log.hpp"

namespace common_skf {

/// Which records a logger keeps: a default level, and levels for targets.
class LogFilter {
  public:
    explicit LogFilter(LogLevel default_level = LogLevel::Off) : default_(default_level) {}

    /// A later entry for the same target replaces the earlier one.
    void set(std::string target, LogLevel level);

    /// The level of the most specific entry naming `target` or one of its
    /// parent modules ("usb" covers "usb" and "usb::hotplug", not "usbx"),
    /// else the default.
    LogLevel level_for(std::string_view target) const;

    bool keeps(LogLevel level, std::string_view target) const {
        return level != LogLevel::Off && level <= level_for(target);
    }

  private:
    LogLevel default_;
    std::vector<std::pair<std::string, LogLevel>> targets_;
};

/// Parses a list of log levels: a default level, then `target=level`
/// entries, all separated by commas, blanks around each part allowed
/// ("debug,usb=off"). Levels are off, error, warn, info, debug, trace in any
/// letter case. Anything else is an error naming the part that failed.
[[nodiscard]] tl::expected<LogFilter, std::string> parse_log_levels(std::string_view levels);

}  // namespace common_skf
