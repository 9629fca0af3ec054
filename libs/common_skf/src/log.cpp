/*
 * Routes log records to one process-wide output and, while a CapturedLogs lives, to a list in
 * memory. install_log_output succeeds once: it fills `installed` under the mutex, then publishes
 * its address through `active`, which log and log_enabled read without locking. Capturing does not
 * depend on the output; it ignores the filter and works with no output installed.
 */
#include "common_skf/log.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "common_skf/captured_logs.hpp"
#include "log_registry.hpp"

namespace common_skf {
namespace {

struct Installed {
    LogOutput output;
    LogFilter filter;
};

struct Registry {
    std::mutex mutex;
    // Set once and never cleared, so `active` may be read without the lock.
    std::optional<Installed> installed;
    // Null until an output is installed, then points into `installed` for good.
    std::atomic<const Installed*> active{nullptr};
    std::atomic<bool> capturing{false};
    std::vector<CapturedLog> captured;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return spdlog::level::err;
        case LogLevel::Warn:
            return spdlog::level::warn;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Trace:
            return spdlog::level::trace;
        case LogLevel::Off:
            break;
    }
    return spdlog::level::off;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Trace:
            return "TRACE";
        case LogLevel::Off:
            break;
    }
    return "OFF";
}

// During a capture the answer is yes for any level and target, even with no output, so that
// callers who ask first still produce the record.
bool log_enabled(LogLevel level, std::string_view target) {
    auto& r = registry();
    if (r.capturing.load(std::memory_order_acquire)) {
        return true;
    }
    const Installed* installed = r.active.load(std::memory_order_acquire);
    return installed != nullptr && installed->filter.keeps(level, target);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
    auto& r = registry();
    // The flag is tested before locking, so logging outside a capture never waits for the mutex
    // here.
    if (r.capturing.load(std::memory_order_acquire)) {
        std::lock_guard lock(r.mutex);
        r.captured.push_back({level, std::string(target), std::string(message)});
    }
    const Installed* installed = r.active.load(std::memory_order_acquire);
    // The filter is asked here as well, since log_enabled may have said yes just for the capture.
    // The output runs outside the lock and can be entered by several threads at once.
    if (installed != nullptr && installed->filter.keeps(level, target)) {
        installed->output(level, target, message);
    }
}

bool install_log_output(LogOutput output, LogFilter filter) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.installed) {
        return false;
    }
    r.installed.emplace(Installed{std::move(output), std::move(filter)});
    // Must follow the emplace: the release store pairs with the acquire loads, so a thread that
    // sees the pointer also sees the finished filter and output.
    r.active.store(&*r.installed, std::memory_order_release);
    return true;
}

bool install_logger(std::shared_ptr<spdlog::logger> logger, LogFilter filter) {
    return install_log_output(
        [logger = std::move(logger)](LogLevel level, std::string_view, std::string_view message) {
            // Passed as a view and not as a format string, so braces in a message stay as they
            // are.
            logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
        },
        std::move(filter));
}

bool logger_installed() {
    return registry().active.load(std::memory_order_acquire) != nullptr;
}

// The list belongs to the process, not to this object, so captures must not overlap: a second one
// would empty the first one's records, and the first to end stops both.
CapturedLogs::CapturedLogs() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.captured.clear();
    r.capturing.store(true, std::memory_order_release);
}

CapturedLogs::~CapturedLogs() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.capturing.store(false, std::memory_order_release);
    r.captured.clear();
}

std::vector<CapturedLog> CapturedLogs::records() const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.captured;
}

}  // namespace common_skf
