/*
 * Checks how the environment setting is read and how the switch for the whole process decides
 * whether a backtrace is captured. The switch outlives a test, so the second test relies on
 * finding it off and puts it back.
 */
#include "api/runtime/backtrace.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/scoped_env_var.hpp"

namespace luskoxr_native {
namespace {

TEST(Backtraces, TheSettingAsksForThemUnlessItIsZero) {
    struct Case {
        const char* setting;
        bool wanted;
    };
    // Just the exact text "0" refuses. Unset, empty and even "00" ask for backtraces.
    const std::vector<Case> cases = {
        {nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"00", true}, {"full", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backtraces_wanted(c.setting), c.wanted) << (c.setting ? c.setting : "unset");
    }
}

TEST(Backtraces, AreOffUntilSwitchedAndTheEnvironmentIsReadOnce) {
    EXPECT_FALSE(backtraces_on());
    EXPECT_TRUE(Backtrace::here().empty());
    {
        const test_support::ScopedEnvVar zero("LUSKOXR_BACKTRACE", "0");
        // Has to be the first reading in the process, as later ones change nothing.
        set_backtraces_from_environment();
        EXPECT_FALSE(backtraces_on());
    }
    // Unset would ask for them; the first reading holds.
    const test_support::ScopedEnvVar unset("LUSKOXR_BACKTRACE", std::nullopt);
    set_backtraces_from_environment();
    EXPECT_FALSE(backtraces_on());

    // Switching directly still works after the environment has been read.
    set_backtraces(true);
    std::string text = "message";
    Backtrace::here().append_to(text);
    EXPECT_TRUE(text.starts_with("message\nBacktrace:\n    ")) << text;
    set_backtraces(false);
}

}  // namespace
}  // namespace luskoxr_native
