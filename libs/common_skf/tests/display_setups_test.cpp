/*
 * Checks the stored display setups with real files in a temporary folder: what gets written, which
 * JSON forms are read, and what happens to a file that does not read. The fixture points the
 * configuration folder at the temporary one, so tests can write the file by hand before opening a
 * store, or open a second store to see what reached the disk. Some tests also capture the printed
 * lines or the log records.
 */
#include "common_skf/display_setups.hpp"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The exact bytes of a file without setups: indented by two spaces and with no newline at the end.
constexpr std::string_view kEmpty = "{\n  \"setups\": {}\n}";

class DisplaySetups : public ::testing::Test {
  protected:
    // Loads from the file each time, so comparing with open() checks what was saved and not what a
    // store holds in memory.
    DisplaySetupStore open() { return load_display_setups(folders_); }
    // XDG_CONFIG_HOME is the temporary folder, and the store adds the rest of this path itself. It
    // has to agree with the path used by load_display_setups.
    fs::path file() const {
        return temp_.path() / "lusko_xr" / "storage" / "skyloom_display_setups.json";
    }
    void write(std::string_view content) {
        // Needed because a test may write the file before any store has made the folders.
        fs::create_directories(file().parent_path());
        write_file(file(), content);
    }

    // Must be declared before folders_, whose initializer uses its path. Members are initialized
    // in the order of declaration.
    test_support::TempFolder temp_;
    platform::AppDataFolders folders_{
        platform::fake::fake_environment({{"XDG_CONFIG_HOME", temp_.path().string()}})};
};

// The components differ enough to show mixed-up fields, and 0.7071068 has no exact float, so it
// also tests how numbers are printed and read back.
const Transform kPlacement{
    {1.0F, -2.25F, 0.5F}, {0.0F, 0.7071068F, 0.0F, 0.7071068F}, {2.0F, 2.0F, 1.0F}};

// Opening alone creates the file, without a save by the caller.
TEST_F(DisplaySetups, FirstOpenWritesEmptySetups) {
    auto store = open();
    EXPECT_EQ(read_file(file()), kEmpty);
    EXPECT_TRUE(get_all_display_setups(store).empty());
}

// The listing maps a name to the number of its placements, and a setup without placements is kept
// with a count of 0.
TEST_F(DisplaySetups, ListsEachSetupWithItsPlacementCount) {
    auto store = open();
    ASSERT_TRUE(store.update([](SkyloomDisplaySetup& r) {
        r.setups["three"] = {kPlacement, Transform{}, kPlacement};
        r.setups["none"] = {};
    }));
    EXPECT_EQ(get_all_display_setups(store),
              (std::map<std::string, std::uint32_t>{{"three", 3}, {"none", 0}}));
    // A second store read from the file must hold the same placements, not just the same counts.
    EXPECT_EQ(open().value(), store.value());
}

// Whole numbers keep their point, as in 1.0, and 0.7071068 is printed in the short float form.
// Widened to double it would show as 0.7071067690849304.
TEST_F(DisplaySetups, SavedFileHasEveryNumberOnALine) {
    auto store = open();
    ASSERT_TRUE(store.set(SkyloomDisplaySetup{{{"desk", {kPlacement}}}}));
    EXPECT_EQ(read_file(file()), R"({
  "setups": {
    "desk": [
      {
        "translation": [
          1.0,
          -2.25,
          0.5
        ],
        "rotation": [
          0.0,
          0.7071068,
          0.0,
          0.7071068
        ],
        "scale": [
          2.0,
          2.0,
          1.0
        ]
      }
    ]
  }
})");
}

// The reader takes more forms than the writer produces: arrays in place of objects, members in
// another order, unknown members and repeated setup names. None of the rows may print a line, so
// these count as normal reads.
TEST_F(DisplaySetups, ReadsEveryFormTheRecordAllows) {
    struct Case {
        const char* what;
        const char* content;
        SkyloomDisplaySetup expected;
    };
    const Case cases[] = {
        {"transform as an array",
         R"({"setups":{"a":[[[0,0,0],[0,0,0,1],[1,1,1]]]}})",
         {{{"a", {Transform{}}}}}},
        {"record as an array", R"([{"a":[]}])", {{{"a", {}}}}},
        {"repeated name: the later list wins",
         R"({"setups":{"a":[],"a":[{"scale":[2,2,1],"rotation":[0,0.7071068,0,0.7071068],"translation":[1,-2.25,0.5]}]}})",
         {{{"a", {kPlacement}}}}},
        {"unknown members skipped, empty name kept",
         R"({"extra":{"x":[1]},"setups":{"":[{"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1],"z":null}]}})",
         {{{"", {Transform{}}}}}},
        {"escaped names", R"({"setups":{"caf\u00e9 \"2\"":[]}})", {{{"café \"2\"", {}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.content);
        // Has to be in place before the store is opened, since reading and any complaint happen
        // there.
        CapturedLines lines;
        auto store = open();
        EXPECT_EQ(store.value(), c.expected);
        EXPECT_TRUE(lines.out().empty());
    }
    // The next save writes the object form.
    write(R"({"setups":{"a":[[[0,0,0],[0,0,0,1],[1,1,1]]]}})");
    // The file is in the array form at this point, and a save without any change is enough to
    // convert it.
    auto store = open();
    ASSERT_TRUE(store.save());
    EXPECT_NE(read_file(file()).find("\"translation\": ["), std::string::npos);
}

// A file that does not read gives an empty store, a printed line and a rewritten file, so its old
// content is gone after the open. A fault in a single transform is enough to reset the whole
// record.
TEST_F(DisplaySetups, ARecordThatDoesNotReadIsResetToEmpty) {
    struct Case {
        const char* what;
        const char* content;
        // A fragment that must occur in the first printed line, not the full message.
        const char* reported;
    };
    const Case cases[] = {
        {"no setups member", R"({"other":{}})", "missing field `setups`"},
        {"setups twice", R"({"setups":{},"setups":{}})", "duplicate field `setups`"},
        {"transform without scale",
         R"({"setups":{"a":[{"translation":[0,0,0],"rotation":[0,0,0,1]}]}})",
         "missing field `scale`"},
        {"translation and scale missing", R"({"setups":{"a":[{"rotation":[0,0,0,1]}]}})",
         "missing field `translation`"},
        {"rotation of three numbers",
         R"({"setups":{"a":[{"translation":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1]}]}})",
         "invalid length"},
        {"four numbers for a translation",
         R"({"setups":{"a":[{"translation":[0,0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}]}})",
         ""},
        {"null in place of a number",
         R"({"setups":{"a":[{"translation":[0,null,0],"rotation":[0,0,0,1],"scale":[1,1,1]}]}})",
         ""},
        {"transform array too short", R"({"setups":{"a":[[[0,0,0],[0,0,0,1]]]}})",
         "struct Transform with 3 elements"},
        {"empty record array", "[]", "struct SkyloomDisplaySetup with 1 element"},
        {"record array of two", R"([{}, {}])", ""},
        {"setups not an object", R"({"setups":[]})", ""},
        {"not an object", "7", "struct SkyloomDisplaySetup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.content);
        CapturedLines lines;
        auto store = open();
        EXPECT_TRUE(store.value().setups.empty());
        EXPECT_EQ(read_file(file()), kEmpty);
        // Stops the test before lines.out()[0] is read from an empty list.
        ASSERT_FALSE(lines.out().empty());
        EXPECT_NE(lines.out()[0].find(c.reported), std::string::npos) << lines.out()[0];
    }
}

// Names are compared with their case, so "sofa" leaves "Sofa" alone.
TEST_F(DisplaySetups, RemoveTakesOnlyTheExactNameAndAlwaysSaves) {
    auto store = open();
    ASSERT_TRUE(store.set(SkyloomDisplaySetup{{{"desk", {kPlacement}}, {"Sofa", {}}}}));

    // Rewritten even when nothing matches: the file returns to this store's value.
    write(kEmpty);
    // Success here says that the save went through, not that something was removed: neither name
    // is in the store.
    ASSERT_TRUE(remove_display_setup(store, "missing"));
    ASSERT_TRUE(remove_display_setup(store, "sofa"));
    EXPECT_EQ(get_all_display_setups(open()),
              (std::map<std::string, std::uint32_t>{{"desk", 1}, {"Sofa", 0}}));

    ASSERT_TRUE(remove_display_setup(store, "desk"));
    EXPECT_EQ(get_all_display_setups(open()), (std::map<std::string, std::uint32_t>{{"Sofa", 0}}));
}

// The entry is erased from memory before the save is tried and is not put back when that fails.
// The caller gets the error while the store no longer has the setup.
TEST_F(DisplaySetups, RemoveReturnsItsSaveError) {
    auto store = open();
    ASSERT_TRUE(store.set(SkyloomDisplaySetup{{{"desk", {}}}}));
    // With the folder gone, the save has nowhere to write, which forces the filesystem error.
    fs::remove_all(file().parent_path());
    CapturedLogs logs;
    auto removed = remove_display_setup(store, "desk");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, StorageError::Kind::Filesystem);
    EXPECT_TRUE(store.value().setups.empty());
    // The failure is both returned and logged, and logged exactly once.
    ASSERT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].target, "common_skf");
}

// JSON has no form for infinity, so the update fails while the text is being made. The saved file
// must keep its bytes.
TEST_F(DisplaySetups, NonFinitePlacementIsNotStored) {
    auto store = open();
    ASSERT_TRUE(store.set(SkyloomDisplaySetup{{{"desk", {kPlacement}}}}));
    const std::string saved = read_file(file());
    Transform broken = kPlacement;
    broken.translation[1] = std::numeric_limits<float>::infinity();
    auto result = store.update([&](SkyloomDisplaySetup& r) { r.setups["broken"] = {broken}; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StorageError::Kind::JsonSerialization);
    EXPECT_EQ(read_file(file()), saved);
    // Read through a new store, so it shows the state on disk: "desk" is there and "broken" is
    // not.
    EXPECT_EQ(get_all_display_setups(open()), (std::map<std::string, std::uint32_t>{{"desk", 1}}));
}

}  // namespace
}  // namespace common_skf
