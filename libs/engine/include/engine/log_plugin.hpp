#pragma once

#include <string>

namespace engine {

class App;

/// The log output: when built it installs the process's logger as a console
/// output on standard error, one line per record ("INFO skyloom: ..."). The
/// logger is process-wide and installed once, so records offered before the
/// plugin is built reach nothing, and a second LogPlugin keeps the first one's
/// output. A level text that does not parse gets one line and no output.
struct LogPlugin {
    /// A list of log levels as common_skf::parse_log_levels reads it ("info",
    /// "debug,ar_bridge=trace").
    std::string level = "info";

    void build(App& app) const;
};

}  // namespace engine
