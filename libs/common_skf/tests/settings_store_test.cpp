/*
 * Tests a Store that keeps one record in a JSON file, using a small record type and a new
 * temporary folder for each test. Opening reads the file, or creates it from the defaults when it
 * is missing or damaged; update, set and reset change the value in memory and then save it. The
 * tests compare the store's value, the bytes on disk, the names left in the folder and what was
 * logged or printed. Many run a table of cases in one folder, so each round first restores the
 * state it needs. Failures split in two: a failed save or reload is returned, a failed open throws
 * FatalError.
 */
#include "common_skf/settings_store.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/fatal_error.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {

// Holds one field of each shape the tests need: a text, a float, a list and a map. The initial
// values are the defaults that opening and reset fall back to.
struct TestSettings {
    std::string name = "default";
    float volume = 0.5F;
    std::vector<int> list;
    std::map<std::string, int> counts;

    // Compares all fields, so a record holding NaN is unequal even to itself.
    bool operator==(const TestSettings&) const = default;
};

// Stands outside the unnamed namespace below, because a specialization must be declared in a
// namespace that encloses its template.
template <>
struct RecordFields<TestSettings> {
    static constexpr std::string_view name = "TestSettings";
    // These names are the JSON keys, and their order is the order in the file, as kDefaultFile
    // shows.
    static constexpr auto fields = std::tuple{
        field("name", &TestSettings::name),
        field("volume", &TestSettings::volume),
        field("list", &TestSettings::list),
        field("counts", &TestSettings::counts),
    };
};

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The exact bytes of a saved default record: two blanks of indent, empty containers kept on one
// line, and no line feed at the end.
constexpr std::string_view kDefaultFile =
    "{\n  \"name\": \"default\",\n  \"volume\": 0.5,\n  \"list\": [],\n  \"counts\": {}\n}";

// Only the configuration folder is set, so the paths under test cannot come from any other
// variable.
platform::AppDataFolders config_in(const fs::path& config_home) {
    return platform::AppDataFolders(
        platform::fake::fake_environment({{"XDG_CONFIG_HOME", config_home.string()}}));
}

class SettingsStore : public ::testing::Test {
  protected:
    // Works on the real file: a missing or damaged one is replaced by the defaults. Calling it
    // again gives an independent store, which the tests use to see what was saved.
    Store<TestSettings> open(std::string_view name = "test") {
        return load_persistent(name, TestSettings{}, folders_);
    }
    fs::path storage() const { return temp_.path() / "lusko_xr" / "storage"; }
    fs::path file(std::string_view name = "test") const {
        return storage() / (std::string(name) + ".json");
    }
    // Lists the whole folder, so a forgotten temporary file shows up too. The folder must exist,
    // otherwise the iterator throws.
    std::set<std::string> storage_names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(storage())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test_support::TempFolder temp_;
    // Declared after `temp_` because its initializer reads that folder's path.
    platform::AppDataFolders folders_ = config_in(temp_.path());
};

// Slashes and backslashes in a record name become underscores while dots stay, so "../../x\y"
// turns into ".._.._x_y", a plain part of one file name.
TEST_F(SettingsStore, PathsAreInTheStorageFolderOfRoamingData) {
    EXPECT_EQ(base_storage_directory(folders_), storage().string());
    EXPECT_EQ(stored_file_path("app_settings", folders_),
              (storage() / "app_settings.json").string());
    // A name built from outside text cannot leave the folder.
    EXPECT_EQ(stored_file_path("glasses_state_../../x\\y", folders_),
              (storage() / "glasses_state_.._.._x_y.json").string());
    // Asking for a path creates nothing; the folders appear when a store is opened.
    EXPECT_FALSE(fs::exists(storage()));
}

// Without a configuration folder there is no place to store anything, so both calls throw instead
// of returning an error.
TEST_F(SettingsStore, NoRoamingFolderIsFatal) {
    platform::AppDataFolders none(platform::fake::fake_environment({}));
    EXPECT_THROW((void)base_storage_directory(none), FatalError);
    EXPECT_THROW((void)load_persistent("test", TestSettings{}, none), FatalError);
}

TEST_F(SettingsStore, FirstOpenCreatesTheFoldersAndWritesThePrettyDefault) {
    CapturedLines lines;
    auto store = open();
    EXPECT_EQ(store.value(), TestSettings{});
    EXPECT_EQ(read_file(file()), kDefaultFile);
    EXPECT_EQ(store.path(), file());
    // A missing file is the normal first start, so nothing is reported, unlike for a damaged file.
    EXPECT_TRUE(lines.out().empty());
}

TEST_F(SettingsStore, LoadChangeSaveResetReload) {
    fs::create_directories(storage());
    // Written compactly and with the volume as a whole number; the next save turns this into the
    // indented form and 2.0.
    write_file(file(), R"({"name":"saved","volume":2,"list":[1,2],"counts":{"a":1}})");
    auto store = open();
    EXPECT_EQ(store.value(), (TestSettings{"saved", 2.0F, {1, 2}, {{"a", 1}}}));

    ASSERT_TRUE(store.update([](TestSettings& s) { s.list.push_back(3); }));
    EXPECT_EQ(
        read_file(file()),
        "{\n  \"name\": \"saved\",\n  \"volume\": 2.0,\n  \"list\": [\n    1,\n    2,\n    3\n"
        "  ],\n  \"counts\": {\n    \"a\": 1\n  }\n}");

    ASSERT_TRUE(store.set(TestSettings{"replaced", 1.0F, {}, {}}));
    // Read through a new store, so this checks the file and not the value kept by `store`.
    EXPECT_EQ(open().value().name, "replaced");

    ASSERT_TRUE(store.reset());
    EXPECT_EQ(store.value(), TestSettings{});
    EXPECT_EQ(read_file(file()), kDefaultFile);

    // Changes the file behind the open store's back; the store takes the new value only through
    // reload.
    write_file(file(), R"({"name":"from elsewhere","volume":1,"list":[],"counts":{}})");
    ASSERT_TRUE(store.reload());
    EXPECT_EQ(store.value().name, "from elsewhere");
}

TEST_F(SettingsStore, FailedReloadKeepsTheValueAndIsLogged) {
    auto store = open();
    // A value other than the default, so a reload that fell back to the defaults would be noticed.
    ASSERT_TRUE(store.set(TestSettings{"kept", 1.0F, {}, {}}));
    struct Case {
        const char* what;
        void (*damage)(const fs::path&);
        StorageError::Kind kind;
    };
    // A missing file is an error for reload, whereas opening would write the defaults in its
    // place.
    const Case cases[] = {
        {"damaged", [](const fs::path& f) { write_file(f, "{\"name\":"); },
         StorageError::Kind::JsonDeserialization},
        {"missing", [](const fs::path& f) { fs::remove(f); }, StorageError::Kind::Filesystem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(file());
        // Made anew for each case, so the single expected record belongs to this reload alone.
        CapturedLogs logs;
        auto reloaded = store.reload();
        ASSERT_FALSE(reloaded);
        EXPECT_EQ(reloaded.error().kind, c.kind);
        EXPECT_EQ(store.value().name, "kept");
        ASSERT_EQ(logs.records().size(), 1U);
        EXPECT_EQ(logs.records()[0].level, LogLevel::Error);
        EXPECT_EQ(logs.records()[0].target, "common_skf");
    }
}

TEST_F(SettingsStore, DamagedFileIsReportedDeletedAndRecreated) {
    struct Case {
        const char* what;
        std::string content;
        std::string reported;
    };
    // The index is the offset of the first byte that breaks UTF-8. In the fourth case the brace,
    // the key, the colon, the blank, the opening quote and "ab" take bytes 0 to 11, so the cut
    // character is at 12. A complete record followed by one more character counts as damaged too.
    const Case cases[] = {
        {"empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"valid record and more", std::string(kDefaultFile) + "x", "trailing characters"},
        {"not UTF-8", "\xFF\xFE", "invalid utf-8 sequence from index 0"},
        {"UTF-8 broken later", "{\"name\": \"ab\xC3\"}", "invalid utf-8 sequence from index 12"},
        {"missing field", R"({"name":"x","volume":1,"list":[]})", "missing field `counts`"},
        {"wrong type", R"({"name":1,"volume":1,"list":[],"counts":{}})", "invalid type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(storage());
        // Overwrites the default record that the previous case left behind.
        write_file(file(), c.content);
        CapturedLines lines;
        auto store = open();
        EXPECT_EQ(store.value(), TestSettings{});
        EXPECT_EQ(read_file(file()), kDefaultFile);
        const auto out = lines.out();
        // First the reason, then the deletion. Writing the new default file prints nothing.
        ASSERT_EQ(out.size(), 2U);
        EXPECT_TRUE(out[0].starts_with("Failed to load persistent data: ")) << out[0];
        EXPECT_NE(out[0].find(c.reported), std::string::npos) << out[0];
        EXPECT_EQ(out[1], "Deleted Persistent file: " + file().string());
    }
}

TEST_F(SettingsStore, BlankLinesAroundAValidRecordAreFineAndNotRewritten) {
    fs::create_directories(storage());
    const std::string content = "\n\n  " + std::string(kDefaultFile) + "\r\n\t\n";
    write_file(file(), content);
    // The time is compared as well as the content, since rewriting the same bytes would leave the
    // content equal.
    const auto written_at = fs::last_write_time(file());
    CapturedLines lines;
    EXPECT_EQ(open().value(), TestSettings{});
    EXPECT_EQ(read_file(file()), content);
    EXPECT_EQ(fs::last_write_time(file()), written_at);
    EXPECT_TRUE(lines.out().empty());
}

TEST_F(SettingsStore, TemporaryFilesAreNeverReadAndNotLeftBehind) {
    fs::create_directories(storage());
    write_file(file(), R"({"name":"real","volume":1,"list":[],"counts":{}})");
    // Looks like the leftover of a save that broke off. It must not be taken for the record, and a
    // later save must not delete it.
    const std::string crashed = ".test.json.tmp-00000000deadbeef";
    write_file(storage() / crashed, R"({"name":"half written","volume":1,"list":[],"counts":{}})");

    auto store = open();
    EXPECT_EQ(store.value().name, "real");
    ASSERT_TRUE(store.set(TestSettings{"saved", 1.0F, {}, {}}));
    // The save's own temporary file is gone, and only the planted one is still there.
    EXPECT_EQ(storage_names(), (std::set<std::string>{"test.json", crashed}));
    EXPECT_EQ(open().value().name, "saved");
}

// `set` writes the store's whole value without reading the file first, so the second save replaces
// the first one completely.
TEST_F(SettingsStore, OfTwoStoresOnOneFileTheLaterSaveWins) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first.set(TestSettings{"first", 1.0F, {}, {}}));
    ASSERT_TRUE(second.set(TestSettings{"second", 2.0F, {}, {}}));
    EXPECT_EQ(first.value().name, "first");  // an open store never sees the other's save
    EXPECT_EQ(open().value().name, "second");
}

TEST_F(SettingsStore, ASaveKeepsTheFilesMode) {
    using fs::perms;
    // In octal these are 0600, 0640 and 0664. The trace prints them in decimal, so 0600 shows as
    // 384.
    const perms modes[] = {
        perms::owner_read | perms::owner_write,
        perms::owner_read | perms::owner_write | perms::group_read,
        perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
            perms::others_read,
    };
    for (const perms mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto store = open();
        // Set after opening, so the save must take the mode from the file as it is now and not
        // from what was seen at open.
        fs::permissions(file(), mode);
        ASSERT_TRUE(store.set(TestSettings{"private", 1.0F, {}, {}}));
        EXPECT_EQ(fs::status(file()).permissions(), mode);
        EXPECT_EQ(open().value().name, "private");
    }
}

// Users may keep the file elsewhere and link to it. A save must then write the link's target,
// leave the link itself as it was, and leave no extra files in either folder.
TEST_F(SettingsStore, ALinkedFileIsReplacedInItsOwnFolderAndTheLinkStays) {
    const fs::path dotfiles = temp_.path() / "dotfiles";
    const fs::path target = dotfiles / "test.json";
    struct Case {
        const char* what;
        fs::path link;
        /// A second link in the storage folder that the record's link names.
        bool chained = false;
        // When false, the link points to nothing yet: opening gives the defaults, and the target
        // file comes into being.
        bool target_exists = true;
    };
    // The relative link counts from the storage folder: two steps up lead from lusko_xr/storage to
    // the temporary folder, then down into dotfiles.
    const Case cases[] = {
        {"relative link", fs::path("..") / ".." / "dotfiles" / "test.json"},
        {"absolute link", target},
        {"link to a link", target, true},
        {"link to a missing file", target, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the storage folder deletes the links but not what they point to, so the target
        // folder is cleared separately.
        fs::remove_all(storage());
        fs::remove_all(dotfiles);
        fs::create_directories(storage());
        fs::create_directories(dotfiles);
        if (c.target_exists) {
            write_file(target, R"({"name":"linked","volume":1,"list":[],"counts":{}})");
            // A mode of 0600, checked after the save, to show that the target's mode is kept
            // through the link as well.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        }
        std::set<std::string> storage_files{"test.json"};
        if (c.chained) {
            fs::create_symlink(c.link, storage() / "middle.json");
            // The record's link names middle.json in the same folder, and that one leads on to the
            // target.
            fs::create_symlink("middle.json", file());
            storage_files.insert("middle.json");
        } else {
            fs::create_symlink(c.link, file());
        }

        auto store = open();
        EXPECT_EQ(store.value().name, c.target_exists ? "linked" : "default");
        ASSERT_TRUE(store.set(TestSettings{"saved", 2.0F, {}, {}}));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
        // Reads only the first link, so for the chain the answer is middle.json and not the final
        // target.
        EXPECT_EQ(fs::read_symlink(file()), c.chained ? fs::path("middle.json") : c.link);
        EXPECT_EQ(open().value().name, "saved");
        EXPECT_NE(read_file(target).find("\"saved\""), std::string::npos);
        if (c.target_exists) {
            EXPECT_EQ(fs::status(target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(storage_names(), storage_files);
        std::set<std::string> dotfile_names;
        for (const auto& entry : fs::directory_iterator(dotfiles)) {
            dotfile_names.insert(entry.path().filename().string());
        }
        // The target folder holds just the record, so a temporary file made beside the target was
        // not left there.
        EXPECT_EQ(dotfile_names, std::set<std::string>{"test.json"});
    }
}

// The value is checked before the file is touched. NaN, for example, would be written as null,
// which the next open could not read and would replace by the defaults.
TEST_F(SettingsStore, ValueThatCannotReadBackIsRefusedAndTheFileStays) {
    struct Case {
        const char* what;
        void (*change)(TestSettings&);
        std::string_view error;
    };
    constexpr std::string_view kNonFinite = "a non-finite float cannot be stored";
    constexpr std::string_view kNotUtf8 = "a text that is not valid UTF-8 cannot be stored";
    // In UTF-8 both E9 and C3 begin a character of several bytes that is missing its rest here,
    // and FF does not occur at all. Map keys are checked like values.
    const Case cases[] = {
        {"NaN", [](TestSettings& s) { s.volume = std::numeric_limits<float>::quiet_NaN(); },
         kNonFinite},
        {"infinity", [](TestSettings& s) { s.volume = std::numeric_limits<float>::infinity(); },
         kNonFinite},
        {"text not UTF-8", [](TestSettings& s) { s.name = "caf\xE9"; }, kNotUtf8},
        {"text cut inside a character", [](TestSettings& s) { s.name = "\xC3"; }, kNotUtf8},
        {"map key not UTF-8", [](TestSettings& s) { s.counts["\xFF"] = 1; }, kNotUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is still the default after the previous case, so each round starts from a clean
        // value although the last change stayed in the old store.
        auto store = open();
        CapturedLogs logs;
        auto saved = store.update(c.change);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, StorageError::Kind::JsonSerialization);
        EXPECT_EQ(saved.error().to_string(), c.error);
        EXPECT_EQ(read_file(file()), kDefaultFile);
        EXPECT_NE(store.value(), TestSettings{});  // the change is kept in memory
        ASSERT_EQ(logs.records().size(), 1U);
        EXPECT_EQ(logs.records()[0].target, "common_skf");
        // The log names the file, so a reader can tell which record was not saved.
        EXPECT_NE(logs.records()[0].message.find(file().string()), std::string::npos);
        EXPECT_EQ(storage_names(), std::set<std::string>{"test.json"});
    }
}

// Errors other than "no such file" must keep their own code. Otherwise a file that is merely
// unreachable would be taken for a first start.
TEST_F(SettingsStore, OnlyAMissingFileCountsAsNoFile) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& storage, const fs::path& file);
        std::errc error;
    };
    const Case cases[] = {
        {"a loop of links",
         [](const fs::path&, const fs::path& file) {
             // The regular file has to go first, because a link cannot be created over it. The
             // link then names itself, and following it ends in the loop error.
             fs::remove(file);
             fs::create_symlink(file.filename(), file);
         },
         std::errc::too_many_symbolic_link_levels},
        {"a file in place of the storage folder",
         [](const fs::path& storage, const fs::path&) {
             // With a regular file where the folder should be, looking up anything below it fails
             // with "not a directory".
             fs::remove_all(storage);
             write_file(storage, "not a folder");
         },
         std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a folder as well as the plain file the other case leaves, so opening can build
        // the storage folder again.
        fs::remove_all(storage());
        // Opened before the damage, because the reload below needs a working store.
        auto store = open();
        c.prepare(storage(), file());
        CapturedLogs logs;
        const auto text = store_detail::read_record_text(file());
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), StorageError::filesystem(std::make_error_code(c.error)));
        // A reload reports the same, where a missing file reads as "no such file".
        const auto reloaded = store.reload();
        ASSERT_FALSE(reloaded);
        EXPECT_EQ(reloaded.error(), text.error());
    }
}

TEST_F(SettingsStore, FailedSavesAreReturnedAndKeepTheChange) {
    struct Case {
        const char* what;
        void (*break_storage)(const fs::path& storage, const fs::path& file);
        // False where the case removes the storage folder, which must then still be missing after
        // the save.
        bool folder_stays = true;
    };
    const Case cases[] = {
        {"storage folder removed",
         [](const fs::path& storage, const fs::path&) { fs::remove_all(storage); }, false},
        {"folder in place of the record file",
         [](const fs::path&, const fs::path& file) {
             // A file cannot be renamed over a folder, so the save fails in its last step; the
             // inner folder also keeps it from being removed as an empty one.
             fs::remove(file);
             fs::create_directories(file / "inner");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(storage());
        auto store = open();
        c.break_storage(storage(), file());
        CapturedLogs logs;
        auto saved = store.update([](TestSettings& s) { s.name = "changed"; });
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, StorageError::Kind::Filesystem);
        // The caller goes on with the new value although it is not on disk.
        EXPECT_EQ(store.value().name, "changed");
        EXPECT_EQ(logs.records().size(), 1U);
        if (!c.folder_stays) {
            // Saving never creates folders; only opening does.
            EXPECT_FALSE(fs::exists(storage()));
        }
    }
}

TEST_F(SettingsStore, FileThatCannotBeRecreatedIsFatal) {
    struct Case {
        const char* what;
        std::string name;
        void (*prepare)(const fs::path& config_home, const fs::path& file);
        bool folder_stays = false;
    };
    // The empty folder matters as much as the filled one: a plain remove call would delete it, but
    // only a regular record file may be deleted. The long name has 300 letters plus ".json",
    // beyond the 255 bytes Linux file systems commonly allow.
    const Case cases[] = {
        {"folder in place of the record file", "test",
         [](const fs::path&, const fs::path& file) { fs::create_directories(file / "inner"); },
         true},
        {"empty folder in place of the record file", "test",
         [](const fs::path&, const fs::path& file) { fs::create_directories(file); }, true},
        {"parent path is a regular file", "test",
         [](const fs::path& config_home, const fs::path&) {
             write_file(config_home / "lusko_xr", "not a folder");
         }},
        {"path too long", std::string(300, 'n'), [](const fs::path&, const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the level above the storage folder, because one case puts a regular file there.
        fs::remove_all(temp_.path() / "lusko_xr");
        c.prepare(temp_.path(), file(c.name));
        CapturedLines lines;
        try {
            (void)open(c.name);
            // Reached only if opening did not throw.
            ADD_FAILURE() << "opened";
        } catch (const FatalError& error) {
            EXPECT_TRUE(
                std::string_view(error.what())
                    .starts_with("failed to initialize persistent data: Filesystem(Os { code: "))
                << error.what();
        }
        const auto out = lines.out();
        ASSERT_EQ(out.size(), 1U);  // the deletion failed, silently
        EXPECT_TRUE(out[0].starts_with("Failed to load persistent data: ")) << out[0];
        // The overload with an error code is needed because even looking up the overlong name
        // fails, and the other overload would throw. A failed lookup gives false, as that case
        // expects.
        std::error_code ignored;
        EXPECT_EQ(fs::is_directory(file(c.name), ignored), c.folder_stays);
    }
}

TEST(StorageError, TextAndDebugForms) {
    struct Case {
        StorageError error;
        std::string text;
        std::string debug;
    };
    // Each kind carries what is needed to find the cause: a byte offset, a line and column, a
    // message, or a system error. The code 21 and its text are those of Linux for "is a
    // directory".
    const Case cases[] = {
        {StorageError::encoding(3), "invalid utf-8 sequence from index 3",
         "Encoding(Utf8Error { valid_up_to: 3 })"},
        {StorageError::deserialization(JsonError{"missing field `setups`", 1, 2}),
         "missing field `setups` at line 1 column 2",
         "JsonDeserialization(Error(\"missing field `setups`\", line: 1, column: 2))"},
        {StorageError::serialization("a non-finite float cannot be stored"),
         "a non-finite float cannot be stored",
         "JsonSerialization(Error(\"a non-finite float cannot be stored\"))"},
        {StorageError::filesystem(std::make_error_code(std::errc::is_a_directory)),
         "Is a directory (os error 21)",
         "Filesystem(Os { code: 21, message: \"Is a directory\" })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace common_skf
