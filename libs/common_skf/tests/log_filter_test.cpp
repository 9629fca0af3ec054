/*
 * Tests a log filter read from text such as `debug,usb=off`: a default level first, then levels
 * for single targets. The tables check which level a target ends up with and which texts are
 * refused, and the last test applies the levels to records.
 */
#include "common_skf/log_filter.hpp"

#include <gtest/gtest.h>

namespace common_skf {
namespace {

TEST(LogLevels, ParsesDefaultThenTargets) {
    struct Case {
        const char* levels;
        const char* target;
        LogLevel expected;
    };
    // An entry covers its target and whatever follows it after `::`, so usb=off reaches
    // usb::hotplug but neither usbx nor us. The longest matching entry wins in whichever order
    // they stand; for the same target the later entry wins. Case and blanks around the parts do
    // not matter.
    const Case cases[] = {
        {"debug,usb=off", "luskoxr_native", LogLevel::Debug},
        {"debug,usb=off", "usb", LogLevel::Off},
        {"debug,usb=off", "usb::hotplug", LogLevel::Off},
        {"debug,usb=off", "usbx", LogLevel::Debug},
        {"debug,usb=off", "us", LogLevel::Debug},
        {"INFO", "anything", LogLevel::Info},
        {" warn , ar_bridge = trace ", "ar_bridge::fusion_data", LogLevel::Trace},
        {"off,ar_bridge=info,ar_bridge::fusion_data=error", "ar_bridge::fusion_data",
         LogLevel::Error},
        {"off,ar_bridge=info,ar_bridge::fusion_data=error", "ar_bridge", LogLevel::Info},
        {"off,ar_bridge::fusion_data=error,ar_bridge=info", "ar_bridge::fusion_data",
         LogLevel::Error},
        {"error,a=info,a=trace", "a", LogLevel::Trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.levels) + " / " + c.target);
        auto filter = parse_log_levels(c.levels);
        ASSERT_TRUE(filter) << filter.error();
        EXPECT_EQ(filter->level_for(c.target), c.expected);
    }
}

TEST(LogLevels, RejectsTextsThatDoNotParse) {
    // `usb=off` fails because the default level has to come first; the others have empty, unknown
    // or malformed parts.
    const char* const texts[] = {
        "",
        "verbose",
        "usb=off",
        "debug,",
        "debug,usb",
        "debug,usb=loud",
        "debug,=off",
        "debug,a b=off",
        "debug,a:::b=off",
        "debug,a::=off",
        "debug;usb=off",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_log_levels(text));
    }
}

TEST(LogFilter, KeepsRecordsUpToTheTargetsLevel) {
    auto filter = parse_log_levels("info,quiet=off");
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->keeps(LogLevel::Error, "x"));
    EXPECT_TRUE(filter->keeps(LogLevel::Info, "x"));
    EXPECT_FALSE(filter->keeps(LogLevel::Debug, "x"));
    EXPECT_FALSE(filter->keeps(LogLevel::Error, "quiet"));
    // Off is a limit and not a level a record can have, so such a record is dropped even where
    // info is allowed.
    EXPECT_FALSE(filter->keeps(LogLevel::Off, "x"));
}

}  // namespace
}  // namespace common_skf
