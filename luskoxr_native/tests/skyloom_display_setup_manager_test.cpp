/*
 * Checks the manager that lists and removes display setups kept in a JSON file under the
 * configuration folder. Each test writes that file, loads a manager from it, and compares the
 * manager's own copy with the file, often through a second load. A removal reads the file again
 * under its lock before writing, so what a workspace saved in between survives and also enters the
 * manager's copy.
 */
#include "api/services/skyloom_display_setup_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/fatal_error.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/edit_in_progress.hpp"
#include "test_support/temp_folder.hpp"

namespace luskoxr_native {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

// The exact text the manager writes for no setups. Its layout differs from the compact text the
// tests write, so a comparison shows who wrote the file last.
constexpr std::string_view kEmpty = "{\n  \"setups\": {}\n}";
constexpr std::string_view kPlacement =
    R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";

// Builds the file's text from names and screen counts: {"A", 2} and {"B", 0} give "A" with two
// placements and "B" with an empty array. Names are not escaped, so they must need no JSON
// escaping.
std::string setups_json(const std::vector<std::pair<std::string, int>>& setups) {
    std::string json = R"({"setups":{)";
    for (const auto& [name, screens] : setups) {
        // An opening brace at the end means this is the first setup; after an earlier one the text
        // ends in "]" and a comma is needed.
        json += (json.back() == '{' ? "\"" : ",\"") + name + "\":[";
        for (int i = 0; i < screens; ++i) {
            json += (i == 0 ? "" : ",") + std::string(kPlacement);
        }
        json += "]";
    }
    return json + "}}";
}

// The listing is sorted because the tests compare contents and do not rely on the order all_setups
// gives.
Listing sorted(const SkyloomDisplaySetupManager& manager) {
    const auto setups = all_setups(manager);
    Listing listing(setups.begin(), setups.end());
    std::sort(listing.begin(), listing.end());
    return listing;
}

class DisplaySetupManager : public ::testing::Test {
  protected:
    SkyloomDisplaySetupManager load() { return load_display_setup_manager(folders_); }
    fs::path storage() const { return temp_.path() / "lusko_xr" / "storage"; }
    fs::path file() const { return storage() / "skyloom_display_setups.json"; }
    void write(const std::vector<std::pair<std::string, int>>& setups) {
        fs::create_directories(storage());
        write_file(file(), setups_json(setups));
    }

    test_support::TempFolder temp_;
    // Initialised after temp_, whose path it uses; swapping the two members would read a folder
    // not yet made.
    platform::AppDataFolders folders_{
        platform::fake::fake_environment({{"XDG_CONFIG_HOME", temp_.path().string()}})};
};

TEST_F(DisplaySetupManager, NoFileListsNothingAndWritesTheEmptyRecord) {
    const auto manager = load();
    EXPECT_EQ(sorted(manager), Listing{});
    EXPECT_EQ(read_file(file()), kEmpty);
}

TEST_F(DisplaySetupManager, ListsEachSetupWithItsScreenCount) {
    write({{"A", 3}, {"B", 0}});
    EXPECT_EQ(sorted(load()), (Listing{{"A", 3}, {"B", 0}}));
}

// "desk" differs from "Desk" in case and from "desk " by the trailing space, so neither may be
// removed.
TEST_F(DisplaySetupManager, NamesCompareByteForByte) {
    write({{"Desk", 1}, {"desk ", 2}});
    auto manager = load();
    remove_setup(manager, "desk");
    EXPECT_EQ(sorted(manager), (Listing{{"Desk", 1}, {"desk ", 2}}));
}

TEST_F(DisplaySetupManager, RemovingANameNotThereWritesTheFileAgain) {
    auto manager = load();
    // The load has already written the indented text; replacing it with the compact form makes the
    // rewrite visible.
    write_file(file(), R"({"setups":{}})");
    remove_setup(manager, "missing");
    EXPECT_EQ(read_file(file()), kEmpty);
}

TEST_F(DisplaySetupManager, ARemovedSetupIsGoneFromTheListingAndANewManager) {
    write({{"A", 3}, {"B", 0}});
    auto manager = load();
    remove_setup(manager, "A");
    EXPECT_EQ(sorted(manager), (Listing{{"B", 0}}));
    EXPECT_EQ(sorted(load()), (Listing{{"B", 0}}));
}

TEST_F(DisplaySetupManager, ARemovalKeepsWhatTheWorkspaceSavedAfterTheLoad) {
    write({{"A", 3}});
    auto manager = load();
    write({{"A", 3}, {"C", 2}});
    // The manager still lists its copy from the load; "C" appears after the removal has read the
    // file again.
    EXPECT_EQ(sorted(manager), (Listing{{"A", 3}}));
    remove_setup(manager, "A");
    EXPECT_EQ(sorted(manager), (Listing{{"C", 2}}));
    EXPECT_EQ(sorted(load()), (Listing{{"C", 2}}));
}

TEST_F(DisplaySetupManager, ADamagedFileIsRebuiltEmpty) {
    fs::create_directories(storage());
    // The last closing brace is missing, so the text is not valid JSON.
    write_file(file(), R"({"setups":{"A":[1]})");
    common_skf::CapturedLines lines;
    EXPECT_EQ(sorted(load()), Listing{});
    EXPECT_EQ(read_file(file()), kEmpty);
}

TEST_F(DisplaySetupManager, AFileThatCannotBeMadeFailsTheLoad) {
    // A folder at the file's own path keeps the file from being created.
    fs::create_directories(file());
    common_skf::CapturedLines lines;
    try {
        (void)load();
        FAIL() << "loaded";
    } catch (const common_skf::FatalError& error) {
        EXPECT_THAT(error.what(), HasSubstr("failed to initialize persistent data"));
    }
}

TEST_F(DisplaySetupManager, ARemovalWithoutItsFolderLogsAndStillRemovesFromTheCopy) {
    write({{"A", 1}, {"B", 2}});
    auto manager = load();
    fs::remove_all(storage());
    // A plain file where the folder was keeps the removal from making the folder again, so the
    // lock cannot be taken.
    write_file(storage(), "not a folder");
    common_skf::CapturedLogs logs;
    remove_setup(manager, "A");
    EXPECT_EQ(sorted(manager), (Listing{{"B", 2}}));
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].target, "common_skf");
    EXPECT_THAT(records[0].message, HasSubstr("Failed to lock persistent data"));
}

TEST_F(DisplaySetupManager, ARemovalWaitsForTheWorkspacesSaveInProgressAndKeepsIt) {
    write({{"A", 1}, {"B", 1}});
    auto manager = load();
    // The workspace's save of "C", under the file's lock until the removal
    // waits for it.
    auto workspace = common_skf::load_display_setups(folders_);
    // The save reloads first and then adds "C" with no screens, which is why it is listed with 0.
    test_support::EditInProgress save(common_skf::record_lock_file(workspace.path()), [&] {
        (void)workspace.reload();
        EXPECT_TRUE(workspace.update([](auto& record) { record.setups["C"] = {}; }));
    });
    remove_setup(manager, "A");
    // AfterAWait tells that the removal did wait for the lock, so the result below is not owed to
    // lucky timing.
    EXPECT_EQ(save.end(), test_support::EditEnd::AfterAWait);
    EXPECT_EQ(sorted(manager), (Listing{{"B", 1}, {"C", 0}}));
    EXPECT_EQ(sorted(load()), (Listing{{"B", 1}, {"C", 0}}));
}

}  // namespace
}  // namespace luskoxr_native
