/*
 * Exercises the calibration store that keeps one JSON file per glasses model, mostly through
 * FusionData as its user. Constructing a FusionData opens the model's record or creates it, a
 * finished calibration run or a reset saves it, and a second FusionData on the same opener shows
 * what was really written. Files go to a temporary folder, and a fake clock makes the five-second
 * run instant.
 */
#include "ar_bridge/calibration_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "ar_bridge/fusion_data.hpp"
#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/fatal_error.hpp"
#include "platform/fake/fake_clock.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace ar_bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;

// A roaming folder of the test's own, removed afterwards.
class TempRoaming {
  public:
    // Hands the folder over through a fake XDG_CONFIG_HOME, so the tests neither read nor change
    // the user's own settings.
    [[nodiscard]] platform::AppDataFolders folders() const {
        return platform::AppDataFolders(
            platform::fake::fake_environment({{"XDG_CONFIG_HOME", root_.path().string()}}));
    }
    // Has to match the path the store builds below the config folder, since the tests look for and
    // plant files here.
    [[nodiscard]] fs::path storage() const { return root_.path() / "lusko_xr" / "storage"; }

  private:
    test_support::TempFolder root_;
};

// Performs one complete run: 500 steps of 10 ms reach the 5000 ms limit exactly at the last
// sample. The clock moves before each update, otherwise the last one would see 4990 ms and the run
// would stay open. The constant accelerometer reading gives an accel_bias of {0, 0, 8}.
void calibrate(FusionData& fusion, platform::fake::FakeClock& clock, glasses_drivers::Vec3 gyro) {
    fusion.start_calibration();
    for (std::uint64_t i = 0; i < 500; ++i) {
        clock.advance(10ms);
        fusion.fusion_update(glasses_drivers::ImuSample{i * 10'000, {0, 0, 8}, gyro});
    }
}

TEST(SettingsCalibrationStore, CalibrationIsSavedAndReloadedPerModel) {
    TempRoaming roaming;
    common_skf::CapturedLines lines;
    platform::fake::FakeClock clock;
    const auto open = settings_calibration_store(roaming.folders());
    {
        // Nobody receives here, so the channel must hold every event of a run; a full one would
        // block this single thread forever.
        auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
        FusionData fusion("Rokid Max", std::move(tx), open, clock);
        EXPECT_FALSE(is_calibrated(fusion.calibration()));
        // These values are exact in binary and so are their sums over 100 samples, for example 100
        // * 0.125 = 12.5. The means can therefore be compared exactly, both as text and as floats.
        calibrate(fusion, clock, {0.25F, -0.5F, 0.125F});
    }
    const fs::path file = roaming.storage() / "calibration_data_Rokid_Max.json";
    ASSERT_TRUE(fs::exists(file));
    // Pins the whole format: key order, two-space indent, one number per line, ".0" on whole
    // numbers and no final newline.
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"gyro_bias\": [\n    0.25,\n    -0.5,\n    0.125\n  ],\n"
              "  \"accel_bias\": [\n    0.0,\n    0.0,\n    8.0\n  ],\n"
              "  \"mag_bias\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n"
              "  \"quat_bias\": [\n    0.0,\n    0.0,\n    0.0,\n    1.0\n  ]\n"
              "}");

    auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
    FusionData again("Rokid Max", std::move(tx), open, clock);
    EXPECT_EQ(again.calibration().gyro_bias, (glasses_drivers::Vec3{0.25F, -0.5F, 0.125F}));
    EXPECT_TRUE(is_calibrated(again.calibration()));
    // Saves the cleared biases, which the next FusionData must find on disk.
    again.reset_calibration();

    auto [tx2, rx2] = channels::bounded_channel<FusionEvent>(16);
    FusionData after_reset("Rokid Max", std::move(tx2), open, clock);
    EXPECT_FALSE(is_calibrated(after_reset.calibration()));
    // Another model keeps its own record.
    auto [tx3, rx3] = channels::bounded_channel<FusionEvent>(16);
    FusionData other("XREAL Air 2", std::move(tx3), open, clock);
    // This model was never calibrated, so opening the record alone is enough to create its file.
    EXPECT_TRUE(fs::exists(roaming.storage() / "calibration_data_XREAL_Air_2.json"));
}

TEST(SettingsCalibrationStore, ARecordThatDoesNotReadIsRecreatedFromTheDefault) {
    TempRoaming roaming;
    common_skf::CapturedLines lines;
    // std::ofstream does not create missing folders, so the path has to exist before the broken
    // record is planted.
    fs::create_directories(roaming.storage());
    const fs::path file = roaming.storage() / "calibration_data_Viture_One.json";
    // A NaN bias written as null does not read back.
    std::ofstream(file) << R"({"gyro_bias":[null,0,0],"accel_bias":[0,0,0],)"
                           R"("mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})";
    platform::fake::FakeClock clock;
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(16);
    FusionData fusion("Viture One", std::move(tx), settings_calibration_store(roaming.folders()),
                      clock);
    EXPECT_EQ(fusion.calibration(), CalibrationData{});
    // The file itself has been rewritten, not just the copy in memory, so the next start will read
    // it without trouble.
    EXPECT_EQ(common_skf::from_json<CalibrationData>(read_file(file)).value(), CalibrationData{});

    // Keys that name no field are skipped.
    EXPECT_TRUE(common_skf::from_json<CalibrationData>(
        R"({"extra":1,"gyro_bias":[1,2,3],"accel_bias":[0,0,0],)"
        R"("mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})"));
    // The reverse does not hold: a missing field, here quat_bias, makes the whole record
    // unreadable.
    EXPECT_FALSE(common_skf::from_json<CalibrationData>(
        R"({"gyro_bias":[1,2,3],"accel_bias":[0,0,0],"mag_bias":[0,0,0]})"));
}

TEST(SettingsCalibrationStore, AnUnusableStoreIsFatalAndAFailedSaveIsReported) {
    TempRoaming roaming;
    common_skf::CapturedLines lines;
    common_skf::CapturedLogs logs;
    platform::fake::FakeClock clock;
    const auto open = settings_calibration_store(roaming.folders());
    // The record's file is a folder: it can be neither read nor recreated.
    fs::create_directories(roaming.storage() / "calibration_data_RayNeo.json" / "x");
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
    // The "x" inside keeps the folder from being empty, so a plain remove cannot clear it away. tx
    // is passed as a copy because the next FusionData needs it too.
    EXPECT_THROW(FusionData("RayNeo", tx, open, clock), common_skf::FatalError);

    // Opened while the storage folder still works, since the constructor throws on a store it
    // cannot open.
    FusionData fusion("Nreal Light", tx, open, clock);
    // The folder is replaced by a file, so no save can write there.
    fs::remove_all(roaming.storage());
    std::ofstream(roaming.storage()) << "not a folder";
    calibrate(fusion, clock, {0.5F, 0, 0});
    EXPECT_EQ(fusion.calibration().gyro_bias.x, 0.5F);  // in force even though not saved
    bool reported = false;
    for (const auto& r : logs.records()) {
        // Only the start of the message is compared; what follows depends on the system's error.
        reported |= r.target == kFusionLogTarget &&
                    r.message.starts_with("Error updating calibration data: Filesystem");
    }
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace ar_bridge
