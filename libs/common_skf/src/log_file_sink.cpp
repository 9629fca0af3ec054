/*
 * Writes each record as "LEVEL: message" to a current log file and, if its level is within
 * console_level_, through print_line as well. open creates the folder and starts the first file;
 * sink_it_ starts another when the local date has moved on. start_file does the rotation: it
 * renames an existing current file to a dated name, prunes the dated files down to the newest and
 * opens an empty current file.
 */
#include "common_skf/log_file_sink.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCurrentInfix = "rCURRENT";
// In is_stamp a d stands for one digit and any other character for itself.
constexpr std::string_view kStampPattern = "dddd-dd-dd_dd-dd-dd";

LogLevel from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return LogLevel::Trace;
        case spdlog::level::debug:
            return LogLevel::Debug;
        case spdlog::level::info:
            return LogLevel::Info;
        case spdlog::level::warn:
            return LogLevel::Warn;
        case spdlog::level::err:
        case spdlog::level::critical:
            return LogLevel::Error;
        default:
            return LogLevel::Off;
    }
}

// Compares year, then month, then day. The tuple holds references, so t must outlive it.
auto date_of(const platform::LocalTime& t) {
    return std::tie(t.year, t.month, t.day);
}

bool is_stamp(std::string_view text) {
    return text.size() == kStampPattern.size() &&
           std::ranges::equal(text, kStampPattern, [](char c, char p) {
               return p == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == p;
           });
}

}  // namespace

// The zero padding matters: prune_rotated sorts these names as text, and an unpadded 10 would come
// before 9.
std::string log_file_stamp(const platform::LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

tl::expected<std::shared_ptr<LogFileSink>, std::string> LogFileSink::open(
    fs::path folder, std::string base_name, std::uint8_t console_level, LocalClock clock) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return tl::make_unexpected(
            fmt::format("cannot create log folder {}: {}", folder.string(), ec.message()));
    }
    auto sink = std::make_shared<LogFileSink>(Token{}, std::move(folder), std::move(base_name),
                                              console_level, std::move(clock));
    // No appending: a current file of an earlier run is put aside first.
    if (auto started = sink->start_file(sink->clock_()); !started) {
        return tl::make_unexpected(std::move(started.error()));
    }
    return sink;
}

LogFileSink::LogFileSink(Token, fs::path folder, std::string base_name, std::uint8_t console_level,
                         LocalClock clock)
    : folder_(std::move(folder)),
      base_name_(std::move(base_name)),
      console_level_(console_level),
      clock_(std::move(clock)) {}

LogFileSink::~LogFileSink() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

fs::path LogFileSink::current_path() const {
    return folder_ / fmt::format("{}_{}.log", base_name_, kCurrentInfix);
}

tl::expected<void, std::string> LogFileSink::start_file(const platform::LocalTime& now) {
    // file_ must be null before any error return below, because sink_it_, flush_ and the
    // destructor take a non-null handle as open.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    const fs::path current = current_path();
    std::error_code ec;
    // symlink_status does not follow links, so a link under this name is itself moved aside, even
    // if its target is gone.
    if (fs::exists(fs::symlink_status(current, ec))) {
        const fs::path dated = folder_ / fmt::format("{}_r{}.log", base_name_, log_file_stamp(now));
        fs::rename(current, dated, ec);
        if (ec) {
            return tl::make_unexpected(
                fmt::format("cannot rotate {}: {}", current.string(), ec.message()));
        }
    }
    // Comes after the rename, so that the file just put aside is counted and, with the latest
    // stamp, is the one kept.
    prune_rotated();
    file_ = std::fopen(current.c_str(), "wb");
    if (file_ == nullptr) {
        const std::error_code open_error(errno, std::generic_category());
        return tl::make_unexpected(
            fmt::format("cannot open {}: {}", current.string(), open_error.message()));
    }
    // Set on success alone. After a failed rotation the old date stays, so the next record tries
    // again.
    file_begun_ = now;
    return {};
}

void LogFileSink::prune_rotated() const {
    const std::string prefix = base_name_ + "_r";
    std::vector<fs::path> rotated;
    std::error_code ec;
    // If the folder cannot be read the loop runs zero times and nothing is pruned.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        // The current file also starts with this prefix; the stamp check is what spares it. The 4
        // is the length of ".log". The prefix ends in r, which ".log" lacks, so the two cannot
        // overlap and the length cannot wrap below zero.
        if (name.starts_with(prefix) && name.ends_with(".log") &&
            is_stamp(
                std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4))) {
            rotated.push_back(entry.path());
        }
    }
    // The stamps sort by time, so the last name is the newest file.
    std::ranges::sort(rotated);
    // Written as i + 1 so that an empty list does not wrap around. A file that cannot be removed
    // is left for the next rotation.
    for (std::size_t i = 0; i + 1 < rotated.size(); ++i) {
        fs::remove(rotated[i], ec);
    }
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& message) {
    const LogLevel level = from_spdlog(message.level);
    std::string line(log_level_name(level));
    line.append(": ");
    line.append(message.payload.data(), message.payload.size());

    const platform::LocalTime now = clock_();
    // A clock set back to an earlier day keeps the current file.
    if (date_of(now) > date_of(file_begun_)) {
        // A failed rotation leaves no file open; later records still reach the console.
        (void)start_file(now);
    }
    if (file_ != nullptr) {
        // The newline joins the line for a single write and is taken off again, because print_line
        // adds its own.
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
        line.pop_back();
    }
    // Compares the enum's number, so console_level_ must use the numbering of LogLevel.
    if (static_cast<std::uint8_t>(level) <= console_level_) {
        print_line(line);
    }
}

void LogFileSink::flush_() {
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

}  // namespace common_skf
