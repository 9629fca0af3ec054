// The display-setup manager's functions as the user interface calls them,
// on a settings folder of the program's own (set by main).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/ui_caller.hpp"
#include "harness/ui_process.hpp"
#include "harness/ui_wire.hpp"
#include "test_support/temp_folder.hpp"

namespace luskoxr_native::test_support {
namespace {

namespace fs = std::filesystem;
using ::test_support::read_file;
using ::test_support::write_file;

constexpr std::int32_t kGetAllSetups = 12;
constexpr std::int32_t kLoad = 13;
constexpr std::int32_t kRemoveSetup = 14;

using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

// Set by main before the first test.
const char* config_folder = nullptr;

// Mirrors where the library keeps its storage under the configuration folder that main sets
// through the environment.
fs::path storage() {
    return fs::path(config_folder) / "lusko_xr" / "storage";
}
fs::path setups_file() {
    return storage() / "skyloom_display_setups.json";
}

/// A listing reply's entries, sorted.
Listing listing_of(const Bytes& reply) {
    ReplyReader reader(reply);
    EXPECT_EQ(reader.kind(), 0);
    Listing listing(static_cast<std::size_t>(reader.count()));
    for (auto& [name, screens] : listing) {
        name = reader.text();
        screens = reader.get<std::uint32_t>();
    }
    EXPECT_TRUE(reader.at_end());
    std::sort(listing.begin(), listing.end());
    return listing;
}

class DisplaySetupManagerFunctions : public ::testing::Test {
  protected:
    // Each test starts without a setups file. Removing a folder that does not exist is not an
    // error.
    void SetUp() override { fs::remove_all(storage()); }

    // Retains before calling because the call uses up a reference, so the caller's own handle is
    // still good afterwards.
    static Listing list(std::uint64_t manager) {
        retain(UiHandle::SkyloomDisplaySetupManager, manager);
        return listing_of(call(kGetAllSetups, on(manager)));
    }
};

TEST_F(DisplaySetupManagerFunctions, LoadWithoutAFileGivesAnEmptyListing) {
    const Bytes reply = call(kLoad);
    ReplyReader reader(reply);
    ASSERT_EQ(reader.kind(), 0);
    const auto manager = reader.get<std::uint64_t>();
    // A new handle is sent as its 64-bit id followed by a 32-bit size hint.
    EXPECT_EQ(reader.get<std::int32_t>(), 0xB0);
    EXPECT_TRUE(reader.at_end());
    // Loading without a file also writes one, holding an empty set of setups.
    EXPECT_EQ(read_file(setups_file()), "{\n  \"setups\": {}\n}");
    retain(UiHandle::SkyloomDisplaySetupManager, manager);
    // The expected bytes are the success kind followed by a 4-byte count of zero.
    EXPECT_EQ(call(kGetAllSetups, on(manager)), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00}));
    release(UiHandle::SkyloomDisplaySetupManager, manager);
}

TEST_F(DisplaySetupManagerFunctions, ListsRemovesAndANewManagerSeesTheRemoval) {
    const std::string placement = R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";
    // SetUp removed the folder, so it has to be made again before the file can be written.
    fs::create_directories(storage());
    write_file(setups_file(), R"({"setups":{"A":[)" + placement + "," + placement + "," +
                                  placement + R"(],"B":[]}})");
    const std::uint64_t manager = make(kLoad);
    // The number beside a name is how many placements it has: three for A and none for B, which is
    // still listed.
    EXPECT_EQ(list(manager), (Listing{{"A", 3}, {"B", 0}}));

    retain(UiHandle::SkyloomDisplaySetupManager, manager);
    // Removing a name that is not there succeeds just like a real removal.
    EXPECT_EQ(call(kRemoveSetup, on(manager).text("missing")), Bytes{0x00});
    retain(UiHandle::SkyloomDisplaySetupManager, manager);
    EXPECT_EQ(call(kRemoveSetup, on(manager).text("A")), Bytes{0x00});
    EXPECT_EQ(list(manager), (Listing{{"B", 0}}));
    release(UiHandle::SkyloomDisplaySetupManager, manager);

    // A second manager reads the file afresh, so a missing A shows that the removal was saved and
    // not just made in memory.
    const std::uint64_t fresh = make(kLoad);
    EXPECT_EQ(list(fresh), (Listing{{"B", 0}}));
    release(UiHandle::SkyloomDisplaySetupManager, fresh);
}

TEST_F(DisplaySetupManagerFunctions, AFileThatCannotBeMadeFailsTheLoad) {
    // Puts a folder where the file belongs, so the path can be neither read nor created as a file.
    fs::create_directories(setups_file());
    const Bytes reply = call(kLoad);
    ReplyReader reader(reply);
    ASSERT_EQ(reader.kind(), 3);
    EXPECT_NE(reader.text().find("failed to initialize persistent data"), std::string::npos);
}

}  // namespace
}  // namespace luskoxr_native::test_support

int main(int argc, char** argv) {
    using namespace luskoxr_native::test_support;
    // Before any thread starts, so nothing reads the environment meanwhile.
    auto* config = new ::test_support::TempFolder;
    ::setenv("XDG_CONFIG_HOME", config->path().c_str(), 1);
    // The tests build their paths from this pointer, so it must be set before they run and stay
    // valid until they have finished.
    config_folder = config->path().c_str();
    const int status = run_ui_tests(argc, argv);
    // The folder is on the heap so that it can go at exactly this point, after the last test has
    // used it and before end_ui_process takes the status.
    delete config;
    end_ui_process(status);
}
