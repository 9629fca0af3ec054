#include "platform/command_line_arguments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The common cases travel through the real launcher in its own test; these
// are the corners of the quoting rules.
TEST(CommandLineArguments, FollowsTheWindowsQuotingRules) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a\tb  \t c", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {R"(pre"quoted part"post next)", {"prequoted partpost", "next"}},
        {R"("never closed)", {"never closed"}},
        {R"("open at end" ")", {"open at end", ""}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\\\"b c")", {R"(a\\b c)"}},
        {R"(trailing\\)", {R"(trailing\\)"}},
        {R"("C:\Program Files\app\\" x)", {R"(C:\Program Files\app\)", "x"}},
        {R"(\"\")", {R"("")"}},
        {"; | & $(id) `id` *", {";", "|", "&", "$(id)", "`id`", "*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_command_line_arguments(c.text), c.arguments);
    }
}

}  // namespace
}  // namespace platform
