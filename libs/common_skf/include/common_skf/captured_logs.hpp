#pragma once

#include <string>
#include <vector>

#include "common_skf/log.hpp"

namespace common_skf {

struct CapturedLog {
    LogLevel level = LogLevel::Off;
    std::string target;
    std::string message;

    bool operator==(const CapturedLog&) const = default;
};

/// Collects every log record sent while it lives, whatever the installed
/// logger keeps, for tests. One may live at a time.
class CapturedLogs {
  public:
    CapturedLogs();
    ~CapturedLogs();
    CapturedLogs(const CapturedLogs&) = delete;
    CapturedLogs& operator=(const CapturedLogs&) = delete;

    std::vector<CapturedLog> records() const;
};

}  // namespace common_skf
