/*
 * Checks which folders AppDataFolders picks for configuration, state and runtime files from a set
 * of environment variables. Most tests pass in a fake environment, so the process's own variables
 * stay untouched. The runtime tests work below a temporary root: they put something at the
 * fallback path, or leave it free, and then look at what runtime() returns and what is on disk.
 */
#include "platform/app_data_folders.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

using fake::fake_environment;

// An absolute XDG value wins; an empty or relative one counts as unset and HOME is used instead.
// With XDG_STATE_HOME "./s" and HOME "/h" the local folder is "/h/.local/state". A relative HOME
// is no better than none, so both results are then nullopt.
TEST(AppDataFolders, FollowsXdgVariablesThenHome) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    const Case cases[] = {
        {"both set",
         {{"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}},
         "/c",
         "/s"},
        {"home only", {{"HOME", "/h"}}, "/h/.config", "/h/.local/state"},
        {"empty values fall back",
         {{"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
         "/h/.config",
         "/h/.local/state"},
        {"relative values are ignored",
         {{"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", "./s"}, {"HOME", "/h"}},
         "/h/.config",
         "/h/.local/state"},
        {"nothing usable", {{"HOME", "relative"}}, std::nullopt, std::nullopt},
        {"nothing at all", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppDataFolders folders(fake_environment(c.variables));
        EXPECT_EQ(folders.roaming(), c.roaming);
        EXPECT_EQ(folders.local(), c.local);
    }
}

// Reads the real environment, so HOME has to be set wherever the suite runs.
TEST(AppDataFolders, ProcessEnvironmentAlwaysKnowsHome) {
    EXPECT_TRUE(process_environment()("HOME").has_value());
}

class RuntimeFolder : public ::testing::Test {
  protected:
    // Builds a new object on each call, so a repeated lookup has to judge the folder it finds on
    // disk.
    AppDataFolders folders() const { return AppDataFolders(fake_environment({}), root_); }
    // The fallback's name ends in the effective user id, for example "app-1000" for user 1000.
    fs::path expected_folder() const { return root_ / ("app-" + std::to_string(::geteuid())); }

    test_support::TempFolder temp_;
    // Initialized from temp_, which therefore has to stay declared before it.
    fs::path root_ = temp_.path();
};

// The variable's folder comes back as it is, without "app" appended, and no fallback folder is
// created on the side.
TEST_F(RuntimeFolder, XdgRuntimeDirWins) {
    AppDataFolders with_variable(fake_environment({{"XDG_RUNTIME_DIR", "/run/user/7"}}), root_);
    EXPECT_EQ(with_variable.runtime("app"), fs::path("/run/user/7"));
    EXPECT_FALSE(fs::exists(expected_folder()));
}

TEST_F(RuntimeFolder, FallbackIsCreatedPrivate) {
    auto folder = folders().runtime("app");
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, expected_folder());
    // The mask compares all mode bits, so a single extra one, as in 0710, would fail.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    // A second lookup accepts the folder it made.
    EXPECT_EQ(folders().runtime("app"), expected_folder());
}

TEST_F(RuntimeFolder, FallbackRefusesFoldersOthersCouldUse) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder, const fs::path& root);
    };
    const Case cases[] = {
        {"open mode",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder);
             // Sets mode 0755 outright, so the result does not depend on the umask.
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
         }},
        {"symbolic link to a private folder",
         [](const fs::path& folder, const fs::path& root) {
             // The link's target has mode 0700 and the right owner, so a check that followed the
             // link would accept it. The refusal shows that the link itself is examined.
             fs::create_directory(root / "elsewhere");
             fs::permissions(root / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(root / "elsewhere", folder);
         }},
        {"regular file",
         [](const fs::path& folder, const fs::path&) {
             std::FILE* f = std::fopen(folder.c_str(), "w");
             std::fclose(f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so what the last one left has to go first. Removing a link
        // does not remove its target, hence the second call.
        fs::remove_all(expected_folder());
        fs::remove_all(root_ / "elsewhere");
        c.prepare(expected_folder(), root_);
        auto folder = folders().runtime("app");
        ASSERT_FALSE(folder);
        EXPECT_NE(folder.error().message.find("Refusing runtime folder"), std::string::npos)
            << folder.error().message;
    }
}

TEST_F(RuntimeFolder, FallbackRefusesAFolderOfAnotherUser) {
    fs::create_directory(expected_folder());
    // With the mode at 0700, the owner is the one thing left to object to.
    fs::permissions(expected_folder(), fs::perms::owner_all, fs::perm_options::replace);
    // Only root may give a folder away; as root the check must hold all the same.
    if (::chown(expected_folder().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "cannot hand a folder to another user here";
    }
    auto folder = folders().runtime("app");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("Refusing runtime folder"), std::string::npos)
        << folder.error().message;
}

TEST_F(RuntimeFolder, FallbackUnderMissingRootIsAnError) {
    // The fallback's parent is not created along with it, so a missing root ends in a creation
    // error and not in a refusal.
    AppDataFolders missing(fake_environment({}), root_ / "missing");
    auto folder = missing.runtime("app");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("Cannot create runtime folder"), std::string::npos);
}

}  // namespace
}  // namespace platform
