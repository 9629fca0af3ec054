/*
 * Checks `validate_monitors`, which takes a list and a candidate, appends the candidate if it
 * passes and otherwise returns an error for the first problem found. The table compares the
 * error's text and the list after the call; the last test compares the error's values directly.
 * Together the cases fix the order of the checks, so reordering them in the validator changes
 * which message is expected.
 */
#include "driver_ipc/validate_monitors.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace driver_ipc {
namespace {

Monitor monitor(std::uint32_t id, std::vector<Mode> modes = {}) {
    return {id, "Virtual", true, std::move(modes)};
}

TEST(ValidateMonitors, AppendsAPassingMonitorOrGivesTheFirstFailure) {
    // Monitor 3 already repeats rate 60, yet candidates still pass against this list: the modes of
    // monitors already in it are not checked again.
    const std::vector<Monitor> list = {monitor(2), monitor(3, {{1920, 1080, {60, 60}}})};
    // The id is checked first, then the modes in order, and for each mode a second copy of it
    // counts before its own rates. So 800x600 with `{30, 30}` is reported ahead of a later
    // repeated 1920x1080, but a repeated 1920x1080 is reported ahead of its own `{60, 60}`. Two
    // modes are the same when both width and height match, whatever their rates. For `{60, 120,
    // 120, 60}` the answer is 60, because it is the earliest rate that has another copy, although
    // the second 120 comes sooner.
    const struct {
        const char* name;
        Monitor candidate;
        std::optional<std::string> failure;
    } cases[] = {
        {"id in the list", monitor(3), "Duplicate monitor with ID 3"},
        {"id before modes", monitor(2, {{1, 1, {1, 1}}}), "Duplicate monitor with ID 2"},
        {"repeated mode", monitor(4, {{1920, 1080, {60}}, {1280, 720, {60}}, {1920, 1080, {75}}}),
         "Duplicate mode 1920x1080 on monitor 4"},
        {"repeated rate", monitor(4, {{2560, 1440, {60, 120, 60}}}),
         "Duplicate refresh rate 60 on mode 2560x1440 on monitor 4"},
        {"first rate to repeat", monitor(4, {{2560, 1440, {60, 120, 120, 60}}}),
         "Duplicate refresh rate 60 on mode 2560x1440 on monitor 4"},
        {"modes in order",
         monitor(4, {{800, 600, {30, 30}}, {1920, 1080, {60}}, {1920, 1080, {60}}}),
         "Duplicate refresh rate 30 on mode 800x600 on monitor 4"},
        {"mode before its rates", monitor(4, {{1920, 1080, {60, 60}}, {1920, 1080, {60}}}),
         "Duplicate mode 1920x1080 on monitor 4"},
        {"a later duplicate's own rates", monitor(4, {{1, 2, {5}}, {1, 2, {7}}, {3, 4, {9, 9}}}),
         "Duplicate mode 1x2 on monitor 4"},
        {"same width, other height", monitor(4, {{1920, 1080, {60}}, {1920, 720, {60}}}),
         std::nullopt},
        {"same height, other width", monitor(4, {{1920, 1080, {60}}, {1280, 1080, {60}}}),
         std::nullopt},
        {"no modes, no name", {5, std::nullopt, false, {}}, std::nullopt},
        {"a mode without rates", monitor(4, {{1, 1, {}}}), std::nullopt},
        {"single new monitor", monitor(4, {{1920, 1080, {60}}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, since a passing candidate is appended and would otherwise affect
        // the cases after it.
        std::vector<Monitor> edited = list;
        auto result = validate_monitors(edited, c.candidate);
        if (c.failure) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(error_text(result.error()), *c.failure);
            // A refused candidate must leave the list exactly as it was.
            EXPECT_EQ(edited, list);
        } else {
            EXPECT_TRUE(result.has_value());
            std::vector<Monitor> appended = list;
            appended.push_back(c.candidate);
            EXPECT_EQ(edited, appended);
        }
    }
}

TEST(ValidateMonitors, ReportsTheValuesOfEachFailure) {
    std::vector<Monitor> list;
    auto result = validate_monitors(list, monitor(4, {{2560, 1440, {60, 120, 60}}}));
    ASSERT_FALSE(result.has_value());
    // The values are the rate, width, height and monitor id, in that order.
    EXPECT_EQ(result.error(),
              MonitorListError(monitor_list_error::DuplicateRefreshRate{60, 2560, 1440, 4}));
}

}  // namespace
}  // namespace driver_ipc
