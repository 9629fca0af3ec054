#include "platform/spawned_process.hpp"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Far above any wait that should end; a hang still fails before CTest's bound.
// A script that lingers execs its sleep, so a kill of the child ends it.
constexpr auto kLongWait = 60s;

tl::expected<SpawnedProcess, PlatformError> shell(const std::string& script) {
    return SpawnedProcess::spawn({.argv = {"sh", "-c", script}});
}

TEST(SpawnedProcess, TheExitCodeTellsHowTheChildEnded) {
    const struct {
        const char* script;
        int code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = shell(c.script);
        ASSERT_TRUE(child) << child.error().message;
        EXPECT_EQ(child->wait_for_exit(kLongWait), c.code);
        // Told again, and a signal after the reap hits nothing.
        child->signal(SIGKILL);
        EXPECT_EQ(child->wait_for_exit(0ms), c.code);
    }
}

TEST(SpawnedProcess, AChildStillRunningAfterTheBoundHasNoExitCodeYet) {
    auto child = shell("exec sleep 30");
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait_for_exit(50ms), std::nullopt);
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait_for_exit(kLongWait), 128 + SIGTERM);
}

TEST(SpawnedProcess, AStopIsToldOnceAndTheChildGoesOnWhenContinued) {
    auto child = shell("kill -STOP $$; exit 5");
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(child->wait_for_stop(kLongWait));
    EXPECT_FALSE(child->wait_for_stop(50ms));
    EXPECT_EQ(child->wait_for_exit(50ms), std::nullopt);
    child->signal(SIGCONT);
    EXPECT_EQ(child->wait_for_exit(kLongWait), 5);
    EXPECT_FALSE(child->wait_for_stop(0ms));
}

TEST(SpawnedProcess, TheEnvironmentIsOursWithTheChangesApplied) {
    test_support::ScopedEnvVar kept("SKF_SPAWN_KEPT", "kept");
    test_support::ScopedEnvVar removed("SKF_SPAWN_REMOVED", "there");
    test_support::TempFolder temp;
    auto child = SpawnedProcess::spawn(
        {.argv = {"sh", "-c",
                  "echo \"$SKF_SPAWN_KEPT ${SKF_SPAWN_REMOVED-gone} $SKF_SPAWN_SET\""},
         .environment = {{"SKF_SPAWN_REMOVED", std::nullopt},
                         {"SKF_SPAWN_SET", "first"},
                         {"SKF_SPAWN_SET", "second"}},
         .output = temp.path() / "out"});
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_EQ(child->wait_for_exit(kLongWait), 0);
    EXPECT_EQ(test_support::read_file(temp.path() / "out"), "kept gone second\n");
}

TEST(SpawnedProcess, StandardErrorGoesWhereItIsSent) {
    test_support::TempFolder temp;
    const struct {
        StandardError where;
        const char* in_file;
    } cases[] = {
        {StandardError::ToOutput, "out\nerr\n"},
        {StandardError::Inherited, "out\n"},
        {StandardError::Discarded, "out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.where));
        const auto file = temp.path() / "out";
        // The script tells whether its standard error is the file it writes.
        auto child = SpawnedProcess::spawn(
            {.argv = {"sh", "-c", "echo out; echo err >&2; [ /dev/stderr -ef /dev/null ]"},
             .output = file,
             .standard_error = c.where});
        ASSERT_TRUE(child) << child.error().message;
        EXPECT_EQ(child->wait_for_exit(kLongWait), c.where == StandardError::Discarded ? 0 : 1);
        EXPECT_EQ(test_support::read_file(file), c.in_file);
    }
}

TEST(SpawnedProcess, WhatCannotStartIsTheSystemsError) {
    test_support::TempFolder temp;
    const struct {
        const char* what;
        SpawnOptions options;
    } cases[] = {
        {"missing program", {.argv = {(temp.path() / "missing").string()}}},
        {"missing program on PATH", {.argv = {"skf-no-such-program"}}},
        {"output in a missing folder",
         {.argv = {"true"}, .output = temp.path() / "missing" / "out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = SpawnedProcess::spawn(c.options);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().code, std::errc::no_such_file_or_directory);
        EXPECT_NE(child.error().message.find(c.options.argv.front()), std::string::npos)
            << child.error().message;
    }
}

}  // namespace
}  // namespace platform
