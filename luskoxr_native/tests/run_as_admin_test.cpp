#include "api/functions/run_as_admin.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_elevated_launcher.hpp"
#include "platform/fake/pkexec_stand_in.hpp"
#include "platform/linux/pkexec_launcher.hpp"
#include "test_support/temp_folder.hpp"

namespace luskoxr_native {
namespace {

// An absent parameter list and an empty one reach the launcher alike, as "". The directory is
// passed as given: " " stays a space and "rel/dir" stays relative.
TEST(RunAsAdmin, HandsTheTextsOnWithAbsentParametersAsTheEmptyText) {
    struct Case {
        std::optional<std::string> parameters;
        std::string directory;
        platform::ElevatedLaunch launched;
    };
    const Case cases[] = {
        {std::nullopt, "", {"/opt/setup", "", ""}},
        {std::nullopt, "/srv/work", {"/opt/setup", "", "/srv/work"}},
        {"", " ", {"/opt/setup", "", " "}},
        {R"(--mode "a b")", "rel/dir", {"/opt/setup", R"(--mode "a b")", "rel/dir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launched.parameters + "|" + c.directory);
        platform::fake::FakeElevatedLauncher launcher;
        EXPECT_TRUE(run_as_admin(launcher, "/opt/setup", c.parameters, c.directory));
        // Comparing the whole list also shows that one call launches exactly once.
        EXPECT_EQ(launcher.launches(), std::vector{c.launched});
    }
}

TEST(RunAsAdmin, AFailedLaunchAnswersTheFixedText) {
    platform::fake::FakeElevatedLauncher fake;
    fake.set_failure(platform::PlatformError{"no helper"});
    test_support::TempFolder folder;
    auto missing_helper = platform::linux_os::make_pkexec_launcher(
        {.helper = folder.path() / "pkexec", .warnings = {}});

    // The same checks run for a failure set by hand and for a real launcher whose helper file does
    // not exist, so the answer does not depend on which launcher failed.
    for (platform::ElevatedLauncher* launcher :
         {static_cast<platform::ElevatedLauncher*>(&fake), missing_helper.get()}) {
        const auto answer = run_as_admin(*launcher, "/opt/setup", std::nullopt, "");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "Failed to launch process with admin privileges");
        EXPECT_EQ(answer.error().causes().size(), 1U);
    }
}

// A file such as "--user" would be taken by the helper as its own option, with "root /opt/setup"
// completing it, so the launcher must refuse it.
TEST(RunAsAdmin, AFileThatReadsAsAnOptionIsRefusedBeforeAnythingStarts) {
    const struct {
        const char* file;
        const char* parameters;
    } cases[] = {{"--version", ""}, {"--user", "root /opt/setup"}, {"-", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        platform::fake::PkexecStandIn stand_in;
        auto launcher =
            platform::linux_os::make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});
        const auto answer = run_as_admin(*launcher, c.file, c.parameters, "");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "Failed to launch process with admin privileges");
        ASSERT_EQ(answer.error().causes().size(), 1U);
        EXPECT_NE(answer.error().causes()[0].find("reads as an option"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(stand_in.record_path()));
    }
    // The same stand-in starts a plain file.
    platform::fake::PkexecStandIn stand_in;
    auto launcher =
        platform::linux_os::make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});
    ASSERT_TRUE(run_as_admin(*launcher, "/opt/setup", "--user root", ""));
    const auto record = stand_in.wait_for_record();
    ASSERT_TRUE(record);
    // The parameters follow the file, split at the space: "--user root" becomes two arguments.
    // After the file they belong to the started program, so a leading dash is allowed there.
    EXPECT_EQ(record->arguments, (std::vector<std::string>{"--disable-internal-agent", "--keep-cwd",
                                                           "/opt/setup", "--user", "root"}));
}

}  // namespace
}  // namespace luskoxr_native
