/*
 * Parses text such as info,net=warn,net::http=debug into a LogFilter and finds the level for a
 * target. parse_log_levels splits at commas, reads the first part as the default level and hands
 * each later pair to set; one bad part fails the whole text. level_for lets the longest covering
 * name decide, so the order of entries matters only for a repeated target, where the last level
 * wins.
 */
#include "common_skf/log_filter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include <fmt/format.h>

namespace common_skf {
namespace {

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<LogLevel> level_from_name(std::string_view name) {
    struct Named {
        std::string_view name;
        LogLevel level;
    };
    static constexpr std::array<Named, 6> kLevels{{{"off", LogLevel::Off},
                                                   {"error", LogLevel::Error},
                                                   {"warn", LogLevel::Warn},
                                                   {"info", LogLevel::Info},
                                                   {"debug", LogLevel::Debug},
                                                   {"trace", LogLevel::Trace}}};
    for (const auto& named : kLevels) {
        // Only the input is lowered, so the table must stay in lower case. Lengths must match too:
        // WARN is found, while warning and an empty name are not.
        if (std::ranges::equal(name, named.name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return named.level;
        }
    }
    return std::nullopt;
}

// A target is one or more `::`-separated names of letters, digits, `_` and `-`.
bool valid_target(std::string_view target) {
    if (target.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = target.find("::", start);
        // For the last part end is npos and the count is cut to what remains. In a::b the parts
        // start at 0 and 3; ::a and a:: each yield an empty part and fail.
        const std::string_view part = target.substr(start, end - start);
        if (part.empty() || !std::ranges::all_of(part, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
            })) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 2;
    }
}

}  // namespace

void LogFilter::set(std::string target, LogLevel level) {
    auto found = std::ranges::find(targets_, target, &std::pair<std::string, LogLevel>::first);
    if (found != targets_.end()) {
        found->second = level;
    } else {
        targets_.emplace_back(std::move(target), level);
    }
}

LogLevel LogFilter::level_for(std::string_view target) const {
    LogLevel level = default_;
    std::size_t matched = 0;
    for (const auto& [name, entry_level] : targets_) {
        // A name covers itself and whatever lies below it at a :: boundary: net covers net::http
        // but not network.
        const bool covers =
            target.starts_with(name) &&
            (target.size() == name.size() || target.substr(name.size()).starts_with("::"));
        // With net=warn and net::http=debug, the target net::http::client raises matched to 3 and
        // then 9 and gets debug. Stored the other way round, 3 >= 9 fails and the result is the
        // same.
        if (covers && name.size() >= matched) {
            matched = name.size();
            level = entry_level;
        }
    }
    return level;
}

tl::expected<LogFilter, std::string> parse_log_levels(std::string_view levels) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = levels.find(',', start);
        // Empty parts are kept: an empty text yields one, so parts.front() exists and is refused
        // as a level, and a trailing comma is refused as an entry without an equals sign.
        parts.push_back(trim(levels.substr(start, comma - start)));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    auto default_level = level_from_name(parts.front());
    if (!default_level) {
        return tl::make_unexpected(fmt::format("invalid default log level \"{}\"", parts.front()));
    }
    LogFilter filter(*default_level);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // Splits at the first equals sign; a second one ends up in the level name and makes it
        // invalid.
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos) {
            return tl::make_unexpected(fmt::format("expected target=level, found \"{}\"", part));
        }
        const std::string_view target = trim(part.substr(0, equals));
        const auto level = level_from_name(trim(part.substr(equals + 1)));
        if (!valid_target(target) || !level) {
            return tl::make_unexpected(fmt::format("invalid log level entry \"{}\"", part));
        }
        filter.set(std::string(target), *level);
    }
    return filter;
}

}  // namespace common_skf
