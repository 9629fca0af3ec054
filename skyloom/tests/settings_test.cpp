/*
 * Pins down the text of the settings files and the rules for reading them back. The fixture tests
 * load through the real store into a temporary folder and compare whole files with the expected
 * texts below; the others call the JSON codec directly on short strings. Together they cover
 * written defaults, rebuilding a damaged file, the forms of keys and buttons, the exact error
 * messages, and fields that live in memory but not in the file. The expected texts also serve as
 * raw material: some tests cut or replace parts of them to make their input.
 */
#include <cmath>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/settings_store.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/fake/fake_environment.hpp"
#include "settings/app_settings.hpp"
#include "settings/glass_state.hpp"
#include "settings/global_hot_keys.hpp"
#include "settings/input_controller.hpp"
#include "settings/key_value.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using common_skf::from_json;
using common_skf::to_json;
using common_skf::to_json_pretty;
using engine::KeyCode;

// Compared character by character with the written file, so the order of members, the indent of
// two spaces, the decimal in 1.0 and the missing newline at the end all count.
constexpr std::string_view kDefaultKeybindings = R"({
  "key_bindings": {
    "Forward": [
      "KeyW"
    ],
    "Back": [
      "KeyS"
    ],
    "Left": [
      "KeyA"
    ],
    "Right": [
      "KeyD"
    ],
    "Up": [
      "KeyE"
    ],
    "Down": [
      "KeyQ"
    ],
    "Run": [
      "ShiftLeft"
    ],
    "Recenter": [
      "KeyR"
    ],
    "StartCalibration": [
      "Space"
    ],
    "CurvatureIncrease": [
      "KeyC"
    ],
    "CurvatureDecrease": [
      "KeyV"
    ],
    "SyncDisplaysPositions": [
      "KeyP"
    ]
  },
  "mouse_key_grab_to_move": "Left",
  "mouse_key_grab_to_rotate": "Right",
  "sensitivity": 1.0,
  "rotation_sensitivity": 0.02,
  "walk_speed": 5.0,
  "run_speed": 15.0
})";

// An action without a combination is written as null and not left out.
constexpr std::string_view kDefaultHotkeys = R"({
  "hotkeys": {
    "BackToSkyloom": [
      "SuperLeft",
      "KeyE"
    ],
    "BringAppToCurrentDisplay": null,
    "Recenter": null
  }
})";

constexpr std::string_view kDefaultAppSettings = R"({
  "menu_position": [
    50.0,
    50.0
  ]
})";

// The name is held with underscores although the device name passed in has spaces.
constexpr std::string_view kDefaultGlassState = R"({
  "name": "XREAL_Air_2",
  "pause_3dof": false,
  "yaw_sensitivity": 1.0,
  "invert_yaw": false,
  "pitch_sensitivity": 1.0,
  "invert_pitch": false,
  "roll_sensitivity": 1.0,
  "invert_roll": false,
  "glasses_sensitivity": 1.0
})";

// The framework builds a new fixture for each test, so a test starts with an empty folder and
// can't see files of another.
class SettingsFiles : public ::testing::Test {
  protected:
    // Settings go under the temporary folder through the configuration variable. The home folder
    // is set to a path that should not exist, so falling back to it would not touch a real user's
    // files.
    platform::AppDataFolders folders() const {
        return platform::AppDataFolders(platform::fake::fake_environment(
            {{"XDG_CONFIG_HOME", temp_.path().string()}, {"HOME", "/nonexistent"}}));
    }
    // Spells the path out by hand instead of asking AppDataFolders, so a change in the folder
    // layout makes these tests fail.
    std::filesystem::path file(std::string_view name) const {
        return temp_.path() / "lusko_xr" / "storage" / (std::string(name) + ".json");
    }

    test_support::TempFolder temp_;
};

// Loading from an empty folder must create the file as well as return the default, so the files
// are read back right after the four loads.
TEST_F(SettingsFiles, DefaultsAreWrittenInTheirFileForm) {
    auto app = common_skf::load_persistent(kAppSettingsStore, AppSettings{}, folders());
    auto bindings =
        common_skf::load_persistent(kInputControllerStore, input_controller_default(), folders());
    auto hotkeys =
        common_skf::load_persistent(kGlobalHotKeysStore, global_hot_keys_default(), folders());
    auto glasses = load_glass_state("XREAL Air 2", folders());
    EXPECT_EQ(test_support::read_file(file("app_settings")), kDefaultAppSettings);
    EXPECT_EQ(test_support::read_file(file("skyloom_keybindings")), kDefaultKeybindings);
    EXPECT_EQ(test_support::read_file(file("global_keybindings")), kDefaultHotkeys);
    EXPECT_EQ(test_support::read_file(file("glasses_state_XREAL_Air_2")),
              kDefaultGlassState);
    EXPECT_EQ(glasses.value(), glass_state_default("XREAL Air 2"));
    EXPECT_EQ(bindings.value(), input_controller_default());
}

// One unknown key name makes the whole file count as damaged. It is then overwritten with the
// defaults, the caller gets the defaults, and the first line printed tells which key was at fault.
TEST_F(SettingsFiles, ADamagedBindingsFileIsRebuiltFromTheDefaults) {
    // Nothing has been loaded yet, so the folder must be made before a file can be written there.
    // The name x is arbitrary, as only its parent is used.
    std::filesystem::create_directories(file("x").parent_path());
    std::string damaged(kDefaultKeybindings);
    // Six characters, the quotes included. If the default text stopped containing this key,
    // replace() would throw on the failed search and the test would not pass by accident.
    damaged.replace(damaged.find("\"KeyQ\""), 6, "\"KeyQQ\"");
    // A valid value that differs from the default. It would survive if only the bad key were
    // repaired, so the comparison below shows that nothing of the old file is kept.
    damaged.replace(damaged.find("15.0"), 4, "7.0");
    test_support::write_file(file("skyloom_keybindings"), damaged);
    // Must exist before the load, which prints the message.
    common_skf::CapturedLines lines;
    auto bindings =
        common_skf::load_persistent(kInputControllerStore, input_controller_default(), folders());
    EXPECT_EQ(bindings.value(), input_controller_default());
    EXPECT_EQ(test_support::read_file(file("skyloom_keybindings")), kDefaultKeybindings);
    ASSERT_FALSE(lines.out().empty());
    EXPECT_NE(lines.out()[0].find("unknown variant `KeyQQ`"), std::string::npos) << lines.out()[0];
}

// A known key is a plain string; an unidentified one is an object that wraps its native code. The
// numbers include the top of the ranges: 4294967295 for 32 bits and 65535 for 16 bits.
TEST(KeyValue, UnidentifiedKeysRoundTripInEveryNativeForm) {
    using Kind = NativeKeyCode::Kind;
    const struct {
        KeyValue key;
        std::string_view json;
        std::string_view debug;
    } cases[] = {
        {KeyValue::key(KeyCode::KeyA), R"("KeyA")", "KeyA"},
        {KeyValue::key(KeyCode::F35), R"("F35")", "F35"},
        {KeyValue::unidentified({}), R"({"Unidentified":"Unidentified"})",
         "Unidentified(Unidentified)"},
        {KeyValue::unidentified({Kind::Android, 4294967295U}),
         R"({"Unidentified":{"Android":4294967295}})", "Unidentified(Android(4294967295))"},
        {KeyValue::unidentified({Kind::MacOS, 65535}), R"({"Unidentified":{"MacOS":65535}})",
         "Unidentified(MacOS(65535))"},
        {KeyValue::unidentified({Kind::Windows, 255}), R"({"Unidentified":{"Windows":255}})",
         "Unidentified(Windows(255))"},
        {KeyValue::unidentified({Kind::Xkb, 300}), R"({"Unidentified":{"Xkb":300}})",
         "Unidentified(Xkb(300))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(to_json(c.key), c.json);
        EXPECT_EQ(from_json<KeyValue>(c.json), c.key);
        EXPECT_EQ(common_skf::debug_form(c.key), c.debug);
    }
    // Kept out of the table because it works one way: the object form with null is accepted, but
    // writing the same key gives the shorter string form.
    EXPECT_EQ(from_json<KeyValue>(R"({"Unidentified":{"Unidentified":null}})"),
              KeyValue::unidentified({}));
}

// The numbers sit just outside their ranges, 65536 for 16 bits and -1 for an unsigned value. Names
// are case-sensitive, a variant that carries a number can't be given as a bare string, and a key
// object may hold just one member.
TEST(KeyValue, BadKeysAndButtonsAreRefused) {
    const struct {
        std::string_view json;
        std::string_view error;
    } keys[] = {
        {R"("Unidentified")", "invalid type: unit variant, expected newtype variant"},
        {R"("keya")", "unknown variant `keya`, expected one of `Unidentified`, `Backquote`"},
        {R"({"Unidentified":{"Windows":65536}})", "invalid value: integer `65536`, expected u16"},
        {R"({"Unidentified":{"Xkb":-1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"Unidentified":{"Linux":1}})", "unknown variant `Linux`, expected one of"},
        {R"({"Unidentified":"Xkb"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Unidentified":{"Xkb":1},"KeyA":null})", "expected `}`"},
    };
    for (const auto& c : keys) {
        SCOPED_TRACE(c.json);
        auto read = from_json<KeyValue>(c.json);
        ASSERT_FALSE(read);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The full message goes on to list the accepted names.
        EXPECT_EQ(read.error().message.rfind(c.error, 0), 0u) << read.error().message;
    }
    const struct {
        std::string_view json;
        std::string_view error;
    } buttons[] = {
        {R"("left")",
         "unknown variant `left`, expected one of `Left`, `Right`, `Middle`, `Back`, `Forward`, "
         "`Other`"},
        {R"("Other")", "invalid type: unit variant, expected newtype variant"},
        {R"({"Other":65536})", "invalid value: integer `65536`, expected u16"},
    };
    for (const auto& c : buttons) {
        SCOPED_TRACE(c.json);
        auto read = from_json<engine::MouseButton>(c.json);
        ASSERT_FALSE(read);
        // The list of button names is short, so here the whole message is compared.
        EXPECT_EQ(read.error().message, c.error);
    }
    EXPECT_EQ(from_json<engine::MouseButton>(R"({"Other":8})"),
              (engine::MouseButton{engine::MouseButton::Kind::Other, 8}));
    EXPECT_EQ(to_json(engine::MouseButton{engine::MouseButton::Kind::Other, 8}), R"({"Other":8})");
    EXPECT_EQ(to_json(engine::MouseButton::middle()), R"("Middle")");
}

// Bindings are read leniently: unknown members are skipped, whole numbers serve as floats, and the
// last of two equal actions wins.
TEST(SettingsRecords, ReadRulesOfTheFiles) {
    // Bindings without Recenter, in another order, with a repeated member
    // (the later one holds) and an unknown member.
    auto bindings = from_json<InputController>(
        R"({"run_speed":15,"walk_speed":5,"rotation_sensitivity":0.02,"sensitivity":1,)"
        R"("mouse_key_grab_to_rotate":{"Other":9},"mouse_key_grab_to_move":"Back","extra":[1],)"
        R"("key_bindings":{"Back":["KeyS"],"Forward":["KeyX"],"Forward":["KeyW","ShiftLeft"],)"
        R"("Run":[]}})");
    ASSERT_TRUE(bindings) << bindings.error().to_string();
    // Back, Forward and Run. The repeated Forward counts once.
    EXPECT_EQ(bindings->key_bindings.size(), 3u);
    // A missing action stays missing and is not filled in from the defaults.
    EXPECT_FALSE(bindings->key_bindings.contains(InputAction::Recenter));
    EXPECT_EQ(bindings->key_bindings.at(InputAction::Forward),
              (KeyCombination{KeyValue::key(KeyCode::KeyW), KeyValue::key(KeyCode::ShiftLeft)}));
    // An empty list is a valid combination with no keys, which is different from a missing action.
    EXPECT_TRUE(bindings->key_bindings.at(InputAction::Run).empty());
    EXPECT_EQ(bindings->mouse_key_grab_to_move.kind, engine::MouseButton::Kind::Back);
    EXPECT_EQ(from_json<InputController>(to_json_pretty(*bindings)), *bindings);

    // Unlike a repeated action in the bindings, a repeated field of the record is an error. The
    // position must have exactly two numbers: one gives a length error, and a third is reported as
    // trailing characters.
    const struct {
        std::string_view json;
        std::string_view error;
    } refused[] = {
        {R"({"menu_position":[50.0]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"menu_position":[1,2,3]})", "trailing characters"},
        {R"({"menu_position":[null,2]})", "invalid type: null, expected f32"},
        {R"({"menu_position":[1,2],"menu_position":[1,2]})", "duplicate field `menu_position`"},
        {R"({})", "missing field `menu_position`"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.json);
        auto read = from_json<AppSettings>(c.json);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.error);
    }
    EXPECT_EQ(from_json<AppSettings>(R"({"menu_position":[50,50]})"), AppSettings{});

    // Null means no combination and an empty list means a combination without keys; both must
    // survive reading and writing.
    auto hotkeys = from_json<GlobalHotKeys>(R"({"hotkeys":{"Recenter":[],"BackToSkyloom":null}})");
    ASSERT_TRUE(hotkeys);
    EXPECT_EQ(hotkeys->hotkeys.at(HotKeyEvent::Recenter), KeyCombination{});
    EXPECT_EQ(hotkeys->hotkeys.at(HotKeyEvent::BackToSkyloom), std::nullopt);
    // Written in the order of the actions and not in the order read. The action missing from the
    // input is not added as null.
    EXPECT_EQ(to_json(*hotkeys), R"({"hotkeys":{"BackToSkyloom":null,"Recenter":[]}})");
    auto unknown = from_json<GlobalHotKeys>(R"({"hotkeys":{"recenter":null}})");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message.rfind("unknown variant `recenter`", 0), 0u);
}

// Memory fields found in a file are ignored on reading, and setting them does not change what is
// written. A missing saved field is refused and not replaced by its default.
TEST(SettingsRecords, GlassStateKeepsItsMemoryFieldsOutOfTheFile) {
    std::string text(kDefaultGlassState);
    // Swaps the 19 characters of the member for two memory fields and a changed saved one. The
    // saved change must arrive, which shows that the reader goes on past the ignored fields.
    text.replace(text.find("\"pause_3dof\": false"), 19,
                 R"("quat": [1, 2, 3, 4], "is_calibrated": true, "pause_3dof": true)");
    auto read = from_json<GlassState>(text);
    ASSERT_TRUE(read) << read.error().to_string();
    GlassState expected = glass_state_default("XREAL Air 2");
    expected.pause_3dof = true;
    EXPECT_EQ(*read, expected);

    std::string missing(kDefaultGlassState);
    // Cuts from the comma before the last member to the end, so the closing brace is put back
    // afterwards. The text is then valid JSON that lacks one field.
    missing.erase(missing.find(",\n  \"glasses_sensitivity\""));
    missing += "\n}";
    auto refused = from_json<GlassState>(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "missing field `glasses_sensitivity`");

    GlassState calibrating = expected;
    calibrating.is_calibrating = true;
    calibrating.calibration_progress = 0.5F;
    // The two states differ only in calibration fields, so equal text shows that these are left
    // out.
    EXPECT_EQ(to_json(calibrating), to_json(expected));
    EXPECT_EQ(glass_state_store_name("Rokid Max Pro"), "glasses_state_Rokid_Max_Pro");
}

// JSON has no form for a NaN, so the update reports failure. The file written by the load must
// still hold the defaults, which rules out a partly written or emptied file.
TEST_F(SettingsFiles, ANonFiniteValueIsNotSavedAndTheFileStays) {
    auto bindings =
        common_skf::load_persistent(kInputControllerStore, input_controller_default(), folders());
    const auto saved = bindings.update([](InputController& c) { c.sensitivity = std::nanf(""); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(test_support::read_file(file("skyloom_keybindings")), kDefaultKeybindings);
}

}  // namespace
}  // namespace skyloom
