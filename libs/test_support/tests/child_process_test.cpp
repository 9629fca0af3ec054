/*
 * Runs real shell scripts and small programs to check what ChildProcess and command_output report:
 * text found, exit codes, failure reasons and the files left behind. Most tests start their child
 * through shell(), which names no output file, so the child writes into a folder of its own. Inner
 * scopes end a child's life early where a test looks at what remains afterwards.
 */
#include "test_support/child_process.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Far above any wait that should end; a hang still fails before CTest's bound.
// A script that lingers execs its sleep, so a kill of the child ends it.
constexpr auto kLongWait = 60s;

// Leaves everything but the command at its default, so standard error goes to the same file as
// standard output.
tl::expected<ChildProcess, std::string> shell(const std::string& script) {
    return ChildProcess::spawn({.argv = {"sh", "-c", script}});
}

TEST(ChildProcess, ALineIsWaitedForWhileTheChildGoesOnPrinting) {
    // "ready" comes in two writes, so a search must join what it read before.
    auto child = shell("echo starting; sleep 0.2; printf 're'; sleep 0.2; echo 'ady now' >&2; "
                       "exec sleep 30");
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->wait_for_line("ready", kLongWait)) << child->output();
    // The two halves came through different streams, so this also shows that both land in one file
    // in the order they were written.
    EXPECT_EQ(child->output(), "starting\nready now\n");
    EXPECT_FALSE(child->wait_for_line("never printed", 50ms));
    // No exit code yet: the wait above ended by its 50 ms limit, not because the child was gone.
    EXPECT_EQ(child->wait_for_exit(0ms), std::nullopt);
}

TEST(ChildProcess, AWaitForALineEndsWhenTheChildDoes) {
    auto child = shell("echo done; exit 4");
    ASSERT_TRUE(child) << child.error();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->wait_for_line("never printed", kLongWait));
    // Shows that the exit ended the wait, not the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, kLongWait);
    // wait_for_line has already seen the exit by now; the code can still be asked for.
    EXPECT_EQ(child->wait_for_exit(0ms), 4);
    // What it printed before it ended is still found.
    EXPECT_TRUE(child->wait_for_line("done", 0ms));
}

TEST(ChildProcess, DroppedItIsKilledAndItsOwnOutputFolderRemoved) {
    std::filesystem::path proc;
    std::filesystem::path output;
    {
        auto child = shell("echo up; exec sleep 30");
        ASSERT_TRUE(child) << child.error();
        // Once "up" is there, the script is known to be running and the output file to exist, so
        // their absence later means something.
        ASSERT_TRUE(child->wait_for_line("up", kLongWait));
        proc = "/proc/" + std::to_string(child->pid());
        // Both paths are copied out because the child object is gone when they are checked.
        output = child->output_path();
        ASSERT_TRUE(std::filesystem::exists(proc));
    }
    // Reaped as well: a zombie would keep its /proc entry.
    EXPECT_FALSE(std::filesystem::exists(proc));
    EXPECT_FALSE(std::filesystem::exists(output.parent_path()));
}

TEST(ChildProcess, AnOutputFileGivenIsWrittenAndKept) {
    TempFolder temp;
    const auto file = temp.path() / "child.log";
    {
        auto child = ChildProcess::spawn(
            {.argv = {"sh", "-c", "echo \"$SKF_CHILD_SAYS\""},
             .environment = {{"SKF_CHILD_SAYS", "hello"}},
             .output = file});
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(child->output_path(), file);
        // The child must end by itself before the scope does, since dropping it would kill it,
        // perhaps before it wrote.
        ASSERT_EQ(child->wait_for_exit(kLongWait), 0);
    }
    // The shell expands the variable, so the text shows that the environment reached the child;
    // the file outlives the ChildProcess.
    EXPECT_EQ(read_file(file), "hello\n");
}

TEST(CommandOutput, IsWhatTheCommandPrintsOnStandardOutputOrWhyNot) {
    // An empty `printed` string expects success without output, unlike none, which expects a
    // failure. The first case gives printf a backslash and an n, which it turns into a line break:
    // three bytes, with no newline added. The case that ends with 2 gives only the reason, and its
    // "partial" is not returned.
    const struct {
        std::vector<std::string> argv;
        std::chrono::milliseconds limit;
        std::optional<std::string> printed;  // none: a failure naming `reason`
        std::string reason;
    } cases[] = {
        {{"printf", "a\\nb"}, kLongWait, "a\nb", ""},
        {{"sh", "-c", "echo out; echo err >&2"}, kLongWait, "out\n", ""},
        {{"true"}, kLongWait, "", ""},
        {{"sh", "-c", "echo partial; exit 2"}, kLongWait, std::nullopt, "ended with 2"},
        {{"skf-no-such-program"}, kLongWait, std::nullopt, "skf-no-such-program"},
        {{"sleep", "30"}, 50ms, std::nullopt, "still ran after 50 ms"},
    };
    for (const auto& c : cases) {
        // Names the failing case by its last argument, for instance the script of a sh case.
        SCOPED_TRACE(c.argv.back());
        const auto printed = command_output(c.argv, c.limit);
        if (c.printed) {
            ASSERT_TRUE(printed) << printed.error();
            EXPECT_EQ(*printed, *c.printed);
        } else {
            ASSERT_FALSE(printed);
            EXPECT_NE(printed.error().find(c.reason), std::string::npos) << printed.error();
        }
    }
}

}  // namespace
}  // namespace test_support
