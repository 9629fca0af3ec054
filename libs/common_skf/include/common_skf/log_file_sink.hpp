#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>
#include <tl/expected.hpp>

#include "platform/local_time.hpp"

namespace common_skf {

using LocalClock = std::function<platform::LocalTime()>;

/// The log files of one program and their console copy.
///
/// The file being written is `<base>_rCURRENT.log`. Opening the sink first
/// gives a current file left by an earlier run the dated name
/// `<base>_r<YYYY-MM-DD_HH-MM-SS>.log` of the start, and the first record of a
/// later day does the same with the time of that record. After each such
/// rotation only the newest dated file of this base name is kept; other files
/// in the folder are never touched.
///
/// Each record becomes the line `LEVEL: message`, written to the file at once
/// (no buffering) and, when its level is at or below the console level (0
/// none, 1 error ... 5 trace, 6 all), printed on standard output.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    /// Creates the folder with its parents, rotates and opens the current file.
    [[nodiscard]] static tl::expected<std::shared_ptr<LogFileSink>, std::string> open(
        std::filesystem::path folder, std::string base_name, std::uint8_t console_level,
        LocalClock clock);

    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

    std::filesystem::path current_path() const;

  protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

  private:
    struct Token {};

  public:
    LogFileSink(Token, std::filesystem::path folder, std::string base_name,
                std::uint8_t console_level, LocalClock clock);

  private:
    [[nodiscard]] tl::expected<void, std::string> start_file(const platform::LocalTime& now);
    void prune_rotated() const;

    std::filesystem::path folder_;
    std::string base_name_;
    std::uint8_t console_level_;
    LocalClock clock_;
    platform::LocalTime file_begun_;
    std::FILE* file_ = nullptr;
};

/// "YYYY-MM-DD_HH-MM-SS", the stamp of a rotated file's name.
std::string log_file_stamp(const platform::LocalTime& time);

}  // namespace common_skf
